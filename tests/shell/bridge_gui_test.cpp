// SPDX-License-Identifier: MIT
// The page bridge in real web views: calls and answers, the access rule against real loopback
// servers, cross-origin frames, events and the content security policy of compiled-in pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace orvanta::shell::testing {
namespace {

using nlohmann::json;

std::string page_with_script(const std::string& script) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>test</p><script>" + script +
           "</script></body></html>";
}

// A remote page has no bridge to report with when it is refused; it posts to its own server.
constexpr const char* kPostReport =
    "function postReport(r) { return fetch('/report', {method: 'POST', body: JSON.stringify(r), keepalive: true}); }\n";

const std::string kErrorText = "boom: \"quoted\" \\ back </script> ✓ 🔬 <b>markup</b>";

CommandResult test_commands(const std::string& name, const json& args) {
    if (name == "echo") return args;
    if (name == "nothing") return json(nullptr);
    if (name == "fail") return make_error(kErrorText);
    return make_error("command " + name + " not found");
}

TEST(BridgeInvoke, CompiledInPageGetsValuesNullsAndExactErrors) {
    ShellRun run;
    run.commands = test_commands;
    run.add_page("/calls.html", page_with_script(R"JS(
(async () => {
  const r = { name: 'calls', bridge: typeof window.orvanta };
  r.echo = await orvanta.invoke('echo', { text: 'h\u00e9llo "q" \\ <\/script>', n: 1, nested: [true, null] });
  r.nothing = await orvanta.invoke('nothing');
  r.noArgs = await orvanta.invoke('echo');
  try { await orvanta.invoke('fail', {}); r.failResolved = true; }
  catch (e) { r.error = e.message; r.isError = e instanceof Error; }
  try { await orvanta.invoke('no_such_command'); r.unknownResolved = true; }
  catch (e) { r.unknown = e.message; }
  try { await orvanta.invoke('echo', 'not an object'); r.badArgsResolved = true; }
  catch (e) { r.badArgs = e.message; }
  await orvanta.invoke('report', r);
})();
)JS"));
    run.add_window("splashscreen", "calls.html");
    ASSERT_EQ(run.run(1), "");
    ASSERT_FALSE(run.timed_out());
    const json r = run.report("calls");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["bridge"], "object");
    EXPECT_EQ(r["echo"], json({{"text", "h\u00e9llo \"q\" \\ </script>"}, {"n", 1}, {"nested", {true, nullptr}}}));
    EXPECT_TRUE(r["nothing"].is_null());
    EXPECT_EQ(r["noArgs"], json::object());
    EXPECT_FALSE(r.contains("failResolved"));
    EXPECT_EQ(r["error"], kErrorText);
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(r["unknown"], "command no_such_command not found");
    EXPECT_FALSE(r.contains("badArgsResolved"));
    EXPECT_NE(r.value("badArgs", "").find("expected an object"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::shell::testing
