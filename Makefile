# The two entry points; both set everything up first.
.PHONY: run test build bench format fuzz package package-windows package-test tsan soak
run:
	scripts/run.sh
test:
	scripts/test.sh
build:
	scripts/setup.sh && scripts/build.sh
bench:
	bench/run.sh
format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
# The libFuzzer targets, each for FUZZ_SECONDS seconds (default 60), built with clang in build-fuzz/.
fuzz:
	scripts/setup.sh && scripts/fuzz.sh
# The Debian package and the Windows setup program.
package:
	ORVANTA_PACKAGED_SERVER="$(ORVANTA_PACKAGED_SERVER)" scripts/package.sh
	ORVANTA_PACKAGED_WINDOWS_SERVER="$(ORVANTA_PACKAGED_WINDOWS_SERVER)" scripts/package-windows.sh
# Orvanta-<version>-setup.exe alone (docs/windows.md).
package-windows:
	ORVANTA_PACKAGED_WINDOWS_SERVER="$(ORVANTA_PACKAGED_WINDOWS_SERVER)" scripts/package-windows.sh
package-test:
	scripts/package-test.sh
# The lifecycle end-to-end tests once under ThreadSanitizer (a build of its own in build-tsan).
tsan:
	scripts/tsan.sh
# The lifecycle soak against the demo server (minutes; not part of CI).
soak:
	scripts/soak.sh
