/*
 * Checks how AgentSessionState and CLIAgent are read from and written as JSON text. Missing fields
 * take defaults and unknown keys are skipped. Refusals must carry exact error messages with line
 * and column. Writing emits every key in a fixed order. The CLIAgent part pins the accepted
 * variant spellings and the display names shown to users.
 */
#include "orvane_core/core/cli_agent.h"

#include <gtest/gtest.h>

#include "support/read_errors.h"

namespace orvane_core::core::cli_agent {
namespace {

using base::json::debug_text;
using base::json::from_text;
using base::json::to_text;

using orvane_core::testing::text_read_error;

TEST(AgentSessionState, ReadsObjectsAndArraysWithDefaults) {
  // Both an empty object and an empty array are accepted, and every field falls back to its
  // default: Idle status, not rich, zero activity and no optional values.
  for (const char* text : {"{}", "[]"}) {
    auto s = from_text<AgentSessionState>(text);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->status, AgentStatus::Idle);
    EXPECT_FALSE(s->rich);
    EXPECT_EQ(s->activity, 0u);
    EXPECT_FALSE(s->message || s->session_id || s->launch_argv || s->cwd);
  }
  // An unknown key such as extra is skipped, and an explicit null for an optional field reads as
  // absent.
  auto done = from_text<AgentSessionState>(R"({"status":"done","extra":[1,2],"message":null})");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, AgentStatus::Done);
  EXPECT_FALSE(done->message);
  // The array form is positional: the first element is the status and the second is the message.
  auto two = from_text<AgentSessionState>(R"(["waiting","needs you"])");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, AgentStatus::Waiting);
  EXPECT_EQ(two->message, "needs you");
  // The largest u64, 2^64-1, is read without loss or refusal.
  EXPECT_EQ(from_text<AgentSessionState>(R"({"activity":18446744073709551615})")->activity, UINT64_MAX);
}

TEST(AgentSessionState, Refusals) {
  // Status refuses null even though the optional fields accept it. An eight-element array is
  // refused with trailing characters, so the positional form holds at most seven fields.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"status":"Working"})",
       "unknown variant `Working`, expected one of `idle`, `working`, `waiting`, `done` at line 1 column 19"},
      {R"({"status":null})", "expected value at line 1 column 11"},
      {R"({"rich":true,"rich":false})", "duplicate field `rich` at line 1 column 20"},
      {R"(["idle",null,null,null,false,null,0,1])", "trailing characters at line 1 column 37"},
      {R"({"activity":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {R"({"activity":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 15"},
      {R"({"activity":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 15"},
      {R"(7)", "invalid type: integer `7`, expected struct AgentSessionState at line 1 column 1"},
  };
  // Each message is compared in full, so changing its wording or reported column breaks the case.
  for (const auto& c : cases) EXPECT_EQ(text_read_error<AgentSessionState>(c.text), c.error) << c.text;
}

TEST(AgentSessionState, WritesEveryKeyAndShowsDebugText) {
  AgentSessionState s;
  s.status = AgentStatus::Working;
  // Writing names every field in declaration order, null ones included, and the status uses its
  // lowercase name.
  EXPECT_EQ(
      *to_text(s),
      R"({"status":"working","message":null,"session_id":null,"launch_argv":null,"rich":false,"cwd":null,"activity":0})");
  s.launch_argv = std::vector<std::string>{"claude", "--x"};
  s.message = "a\"b";
  // Debug text uses the variant identifier (Working) rather than the JSON name, and escapes the
  // quote inside the message.
  EXPECT_EQ(debug_text(s),
            "AgentSessionState { status: Working, message: Some(\"a\\\"b\"), session_id: None, launch_argv: "
            "Some([\"claude\", \"--x\"]), rich: false, cwd: None, activity: 0 }");
}

TEST(CLIAgent, NamesAndDisplayNames) {
  EXPECT_EQ(*from_text<CLIAgent>(R"("Claude")"), CLIAgent::Claude);
  // A variant also reads from an object whose single key is its name with a null value, and a JSON
  // null reads as an empty optional.
  EXPECT_EQ(*from_text<CLIAgent>(R"({"Claude":null})"), CLIAgent::Claude);
  EXPECT_FALSE(from_text<std::optional<CLIAgent>>("null")->has_value());
  // Matching is exact and by variant identifier, so lowercase or display-name spellings are
  // refused, and the error lists the accepted identifiers.
  for (const char* bad : {R"("claude")", R"("Claude Code")", R"("ClaudeCode")"}) {
    auto r = from_text<CLIAgent>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().to_string().find("expected one of `Claude`, `Codex`, "), std::string::npos);
    EXPECT_NE(r.error().to_string().find("`QoderCLI`, `Crush` at line 1"), std::string::npos);
  }
  struct Case {
    CLIAgent agent;
    const char* display;
  } cases[] = {{CLIAgent::Claude, "Claude Code"}, {CLIAgent::Qwen, "Qwen Code"},     {CLIAgent::OhMyPi, "Oh My Pi"},
               {CLIAgent::Kimi, "Kimi Code"},     {CLIAgent::QoderCLI, "Qoder CLI"}, {CLIAgent::TraeCode, "TraeCode"},
               {CLIAgent::Codex, "Codex"},        {CLIAgent::Crush, "Crush"}};
  // Display names may differ from the identifier, while debug and JSON text always use the
  // identifier.
  for (const auto& c : cases) EXPECT_EQ(display_name(c.agent), c.display);
  EXPECT_EQ(debug_text(CLIAgent::OhMyPi), "OhMyPi");
  EXPECT_EQ(*to_text(CLIAgent::QoderCLI), R"("QoderCLI")");
}

}  // namespace
}  // namespace orvane_core::core::cli_agent
