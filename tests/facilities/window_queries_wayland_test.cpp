// SPDX-License-Identifier: MIT
// The page's window queries when the shell is a Wayland client: a client is never told where its
// window is, so the positions are unknown (null), while sizes, state and scale are answered. A
// process of its own: GTK picks its display once, at its start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fixtures.hpp"
#include "harness.hpp"
#include "wayland_session.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;

TEST(WindowQueriesUnderWayland, PositionsAreUnknownAndSizesStateAndScaleAreAnswered) {
    orvanta::testing::WaylandSession session;
    ASSERT_TRUE(session.ready()) << session.log();
    for (const auto& [name, value] : session.client_environment()) ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("DISPLAY");
    // GTK does not even try Wayland without a runtime folder.
    orvanta::testing::TempFolder runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

    ShellRun run;
    run.add_page("/queries.html", facility_page(R"JS(
(async () => {
  while (!(await orvanta.window.isVisible()) || document.visibilityState !== 'visible') {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const w = orvanta.window;
  const r = { name: 'queries' };
  for (const q of ['innerSize', 'innerPosition', 'outerPosition', 'scaleFactor', 'isVisible', 'isMinimized',
                   'isFullscreen']) {
    r[q] = await w[q]();
  }
  await report(r);
})();
)JS"));
    WindowDefinition window;
    window.label = "main";
    window.page = "queries.html";
    window.title = "Queries";
    // Fixed in size, so that the compositor floats it at that size instead of tiling it.
    window.width = 500;
    window.height = 300;
    window.resizable = false;
    run.config.windows.push_back(window);
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());

    const json r = run.report("queries");
    ASSERT_TRUE(r.is_object());
    EXPECT_TRUE(r["innerPosition"].is_null()) << r["innerPosition"];
    EXPECT_TRUE(r["outerPosition"].is_null()) << r["outerPosition"];
    EXPECT_EQ(r["innerSize"], json({{"width", 500}, {"height", 300}}));
    EXPECT_EQ(r["scaleFactor"], 1);
    EXPECT_EQ(r["isVisible"], true);
    EXPECT_EQ(r["isMinimized"], false);
    EXPECT_EQ(r["isFullscreen"], false);
}

}  // namespace
}  // namespace orvanta::shell::testing
