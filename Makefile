# The two entry points; both set everything up first.
.PHONY: run test build bench format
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
