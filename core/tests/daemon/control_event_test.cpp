/*
 * Checks how control events are read from JSON and written back. event_from_json parses the text,
 * debug_text renders the result for comparison, and event_to_json writes it again. Each accepted
 * case must give the expected debug text, the expected written JSON, and the same debug text once
 * that written JSON is read back. Refused inputs are compared by their exact error message, which
 * carries the reader's line and column.
 */
#include "orvane_core/daemon/control_event.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace orvane_core::daemon::control {
namespace {

// Folds both outcomes into one string so that accepted and refused cases compare the same way. A
// failure must be of kind InvalidData, otherwise the check fails and names the JSON. A success
// returns the event's debug text.
std::string event_outcome(std::string_view json) {
  auto event = event_from_json(json);
  if (!event) {
    EXPECT_EQ(event.error().kind(), base::ErrorKind::InvalidData) << json;
    return event.error().to_string();
  }
  return debug_text(*event);
}

// Each event: what it reads as, and the JSON the writer gives back for it.
TEST(ControlEvent, ReadsAndWritesEveryVariant) {
  // The written column shows what the writer normalises. Array forms such as [4] or [3,null] are
  // accepted on input but always written as objects. Absent optional fields are written as null.
  // The unknown "junk" field is dropped, and the input's field order is ignored, so id comes out
  // before paths. The object form {"layout_resync":null} and surrounding spaces are also accepted,
  // but they are written back as the bare string.
  const struct {
    std::string_view json;
    std::string_view debug;
    std::string_view written;
  } cases[] = {
      {R"({"watch":{"id":1,"paths":["/a","/b"]}})", R"(Watch { id: 1, paths: ["/a", "/b"] })",
       R"({"watch":{"id":1,"paths":["/a","/b"]}})"},
      {R"({"watch_overflow":[4]})", "WatchOverflow { id: 4 }", R"({"watch_overflow":{"id":4}})"},
      {R"({"git_chunk":{"id":2,"bytes":"aGk="}})", "GitChunk { id: 2, bytes: [104, 105] }",
       R"({"git_chunk":{"id":2,"bytes":"aGk="}})"},
      {R"({"git_chunk":{"id":2,"bytes":""}})", "GitChunk { id: 2, bytes: [] }", R"({"git_chunk":{"id":2,"bytes":""}})"},
      {R"({"git_end":{"id":2,"failed":true}})", "GitEnd { id: 2, code: None, failed: true }",
       R"({"git_end":{"id":2,"code":null,"failed":true}})"},
      {R"({"pane_exited":{"pane_id":3,"code":-1}})", "PaneExited { pane_id: 3, code: Some(-1) }",
       R"({"pane_exited":{"pane_id":3,"code":-1}})"},
      {R"({"pane_exited":[3,null]})", "PaneExited { pane_id: 3, code: None }",
       R"({"pane_exited":{"pane_id":3,"code":null}})"},
      {R"({"agent_status":{"pane_id":5,"json":{"z":1,"a":[true,null],"m":"x"}}})",
       R"(AgentStatus { pane_id: 5, json: {"z":1,"a":[true,null],"m":"x"} })",
       R"({"agent_status":{"pane_id":5,"json":{"z":1,"a":[true,null],"m":"x"}}})"},
      {R"({"preempted":{"workspace":"w","by":"cli-9"}})", R"(Preempted { workspace: "w", by: "cli-9" })",
       R"({"preempted":{"workspace":"w","by":"cli-9"}})"},
      {R"({"gui_open":{}})", "GuiOpen { path: None, workspace: None }",
       R"({"gui_open":{"path":null,"workspace":null}})"},
      {R"({"gui_open":{"path":"/p","workspace":"11111111-2222-4333-8444-555555555555"}})",
       R"(GuiOpen { path: Some("/p"), workspace: Some(WorkspaceId(11111111-2222-4333-8444-555555555555)) })",
       R"({"gui_open":{"path":"/p","workspace":"11111111-2222-4333-8444-555555555555"}})"},
      {R"({"layout":{"workspace":"w","delta":{"tab_closed":{"tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}}}})",
       R"(Layout { workspace: "w", delta: TabClosed { tab: TabId(aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee) } })",
       R"({"layout":{"workspace":"w","delta":{"tab_closed":{"tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}}}})"},
      {R"("layout_resync")", "LayoutResync", R"("layout_resync")"},
      {R"( {"layout_resync":null} )", "LayoutResync", R"("layout_resync")"},
      {R"({"watch":{"paths":[],"junk":{"a":[1,{"b":2}]},"id":9}})", "Watch { id: 9, paths: [] }",
       R"({"watch":{"id":9,"paths":[]}})"},
  };
  // Reading back the written JSON catches a writer whose output the reader would itself refuse,
  // which comparing the text alone would miss.
  for (const auto& c : cases) {
    auto event = event_from_json(c.json);
    ASSERT_TRUE(event) << c.json << ": " << event.error().to_string();
    EXPECT_EQ(debug_text(*event), c.debug);
    EXPECT_EQ(event_to_json(*event), c.written);
    // What the writer gives reads back as the same event.
    EXPECT_EQ(event_outcome(c.written), c.debug);
  }
}

TEST(ControlEvent, Refusals) {
  // These cover a unit string given for a struct variant, an unknown variant (the message lists
  // every accepted name), and an object with a second key, which fails at that key (column 26).
  // They also cover a missing required field, array forms that are too short or too long, a
  // one-character bytes string, a code past the i32 range, a non-null value for a unit variant, a
  // malformed workspace id, and text after a complete value.
  const struct {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {R"("watch")", "invalid type: unit variant, expected struct variant at line 1 column 7"},
      {R"("bell")",
       "unknown variant `bell`, expected one of `watch`, `watch_overflow`, `git_chunk`, `git_end`, `pane_exited`, "
       "`agent_status`, `preempted`, `gui_open`, `layout`, `layout_resync` at line 1 column 6"},
      {R"({"watch_overflow":{"id":1},"git_end":{"id":1,"failed":true}})", "expected value at line 1 column 26"},
      {R"({"git_end":{"id":2}})", "missing field `failed` at line 1 column 19"},
      {R"({"watch":[1]})",
       "invalid length 1, expected struct variant ControlEvent::Watch with 2 elements at line 1 column 12"},
      {R"({"pane_exited":[3]})",
       "invalid length 1, expected struct variant ControlEvent::PaneExited with 2 elements at line 1 column 18"},
      {R"({"watch_overflow":[1,2]})", "trailing characters at line 1 column 22"},
      {R"({"git_chunk":{"id":2,"bytes":"a"}})", "Invalid input length: 1 at line 1 column 32"},
      {R"({"pane_exited":{"pane_id":3,"code":2147483648}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 45"},
      {R"({"layout_resync":1})", "invalid type: integer `1`, expected unit at line 1 column 18"},
      {R"({"gui_open":{"workspace":"nope"}})",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 4 "
       "characters at line 1 column 31"},
      {R"("layout_resync" x)", "trailing characters at line 1 column 17"},
  };
  // Sending each refusal through event_outcome also checks that its error kind is InvalidData.
  for (const auto& c : cases) EXPECT_EQ(event_outcome(c.json), c.message) << c.json;
}

}  // namespace
}  // namespace orvane_core::daemon::control
