/*
 * Tests the reading of control replies from JSON. Every ok and err variant, in object form and,
 * where a row uses it, array form, is checked against its debug text, and malformed input is
 * checked against the parser's exact message. Further tests check four things: wire error kinds
 * map onto base error kinds with the message untouched; canonical server texts survive a read and
 * write unchanged; each client request accepts only certain replies; and a server status has a
 * fixed JSON form. reply_outcome folds success and failure into one string, so both kinds of row
 * can share a table shape.
 */
#include "orvane_core/daemon/control_reply.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvane_core/base/json.h"
#include "orvane_core/daemon/control_accepted.h"

namespace orvane_core::daemon::control {
namespace {

// Returns the debug text of a parsed reply or, when parsing fails, the error's text. Every failure
// must carry ErrorKind::InvalidData. That check is a non-fatal expectation, so one wrong kind
// still lets the rest of the table run, and the offending JSON is printed with it.
std::string reply_outcome(std::string_view json) {
  auto reply = from_json(json);
  if (!reply) {
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::InvalidData) << json;
    return reply.error().to_string();
  }
  return debug_text(*reply);
}

// Unknown fields such as "x", "other" and "more" are skipped. Absent optional fields take defaults
// that show in the debug text: mtime None, rx_bytes 0, args_are_orvane_defaults true, status Idle,
// build "". Object and array forms of one variant yield the same debug text, and the two u64
// fields are read at their largest value, 18446744073709551615.
TEST(ControlReply, ReadsEveryVariant) {
  // json is the reply as received; debug is the expected debug_text, so one row fixes both the
  // field mapping and the defaults.
  const struct {
    std::string_view json;
    std::string_view debug;
  } cases[] = {
      {R"({"ok":"unit"})", "Ok(Unit)"},
      {R"( { "ok" : { "unit" : null } } )", "Ok(Unit)"},
      {R"({"ok":"pong"})", "Ok(Pong)"},
      {R"({"ok":{"entries":[{"name":"a","is_dir":true,"is_symlink":false,"ignored":false,"x":1},["b",false,true,true]]}})",
       R"(Ok(Entries([Entry { name: "a", is_dir: true, is_symlink: false, ignored: false }, Entry { name: "b", is_dir: false, is_symlink: true, ignored: true }])))"},
      {R"({"ok":{"meta":{"is_dir":false,"is_symlink":false,"len":3,"readonly":true}}})",
       "Ok(Meta(Meta { is_dir: false, is_symlink: false, len: 3, mtime: None, readonly: true }))"},
      {R"({"ok":{"meta":[true,false,0,{"secs":-2,"nanos":750000000},false]}})",
       "Ok(Meta(Meta { is_dir: true, is_symlink: false, len: 0, mtime: Some(MTime { secs: -2, nanos: 750000000 }), "
       "readonly: false }))"},
      {R"({"ok":{"bool":false}})", "Ok(Bool(false))"},
      {R"({"ok":{"path":"/p"}})", R"(Ok(Path("/p")))"},
      {R"({"ok":{"opt_path":null}})", "Ok(OptPath(None))"},
      {R"({"ok":{"file_meta":{"meta":[false,false,1,null,false],"other":[]}}})",
       "Ok(FileMeta { meta: Meta { is_dir: false, is_symlink: false, len: 1, mtime: None, readonly: false } })"},
      {R"({"ok":{"hits":[{"name":"n","path":"/d/n","is_dir":false,"ignored":true}]}})",
       R"(Ok(Hits([SearchHit { name: "n", path: "/d/n", is_dir: false, ignored: true }])))"},
      {R"({"ok":{"output":{"status":null,"stdout":"","stderr":"QQ=="}}})",
       "Ok(Output(Output { status: None, stdout: [], stderr: [65] }))"},
      {R"({"ok":{"watch_id":18446744073709551615}})", "Ok(WatchId(18446744073709551615))"},
      {R"({"ok":{"shells":{"shells":[{"label":"bash","program":"/bin/bash","args":[]}],"default_name":"bash"}}})",
       R"(Ok(Shells(ShellInventory { shells: [DetectedShell { label: "bash", program: "/bin/bash", args: [], args_are_orvane_defaults: true, user_authored: false }], default_name: "bash" })))"},
      {R"({"ok":{"attached":{}}})", "Ok(Attached { took_over_from: None })"},
      {R"({"ok":{"attached":{"took_over_from":null}}})", "Ok(Attached { took_over_from: None })"},
      {R"({"ok":{"attached":["cli-7"]}})", R"(Ok(Attached { took_over_from: Some("cli-7") }))"},
      {R"({"ok":{"machine_tree":{}}})", "Ok(MachineTree(Machine { workspaces: [], panes: [] }))"},
      {R"({"ok":{"machine_tree":[]}})", "Ok(MachineTree(Machine { workspaces: [], panes: [] }))"},
      {R"({"ok":{"tab_tree":{"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","root":{"Leaf":{"pane":3}}}}})",
       "Ok(TabTree(Tab { id: TabId(aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee), name: None, sidebar_group: None, root: "
       "Leaf { pane: 3 } }))"},
      {R"({"ok":{"panes":[]}})", "Ok(Panes([]))"},
      {R"({"ok":{"panes":[3,4]}})", "Ok(Panes([3, 4]))"},
      {R"({"ok":{"agent_states":[{"pane_id":1,"agent":null,"state":{}},{"pane_id":2,"state":{"status":"working"}}]}})",
       "Ok(AgentStates([PaneAgentState { pane_id: 1, agent: None, state: AgentSessionState { status: Idle, message: "
       "None, session_id: None, launch_argv: None, rich: false, cwd: None, activity: 0 } }, PaneAgentState { pane_id: "
       "2, agent: None, state: AgentSessionState { status: Working, message: None, session_id: None, launch_argv: "
       "None, rich: false, cwd: None, activity: 0 } }]))"},
      {R"({"ok":{"pane_procs":{"procs":[],"ports":[]}}})",
       "Ok(PaneProcs(PaneProcs { procs: [], ports: [], probe: Ok, context: None }))"},
      {R"({"ok":{"routes":[{"key":"a","kind":"ssh","connected":true},["k","ssh",false]]}})",
       R"(Ok(Routes([RouteInfo { key: "a", kind: "ssh", connected: true, rx_bytes: 0, tx_bytes: 0 }, RouteInfo { key: "k", kind: "ssh", connected: false, rx_bytes: 0, tx_bytes: 0 }])))"},
      {R"({"ok":{"status":{"pid":4294967295,"uptime_secs":18446744073709551615,"panes":2,"control_version":9,"protocol_version":3}}})",
       R"(Ok(Status(ServerStatus { pid: 4294967295, uptime_secs: 18446744073709551615, panes: 2, control_version: 9, protocol_version: 3, build: "", socket: "" })))"},
      {R"({"err":{"msg":"m","kind":"git_unavailable","more":{}}})",
       R"(Err(WireError { kind: GitUnavailable, msg: "m" }))"},
      {R"({"err":["timed_out","slow"]})", R"(Err(WireError { kind: TimedOut, msg: "slow" }))"},
      {R"({"err":{"kind":{"other":null},"msg":""}})", R"(Err(WireError { kind: Other, msg: "" }))"},
  };
  // Each row's JSON is streamed into its failure message, so a mismatch names the input that
  // caused it.
  for (const auto& c : cases) EXPECT_EQ(reply_outcome(c.json), c.debug) << c.json;
}

// Messages include line and column, and the column is that of the last character read. For "ok" it
// is 4, the closing quote; for {"ok":{"unit":0}} it is 15, the 0. Rows cover six kinds of bad
// input: bare names for variants that carry data; wrong element counts in array forms; missing and
// duplicate fields; integers outside u64 or u32, such as 4294967296, one past the largest u32; an
// object holding both ok and err; and text after the value.
TEST(ControlReply, Refusals) {
  // json is the refused input; message is the whole text reply_outcome must return for it.
  const struct {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {R"("ok")", "invalid type: unit variant, expected newtype variant at line 1 column 4"},
      {R"("maybe")", "unknown variant `maybe`, expected `ok` or `err` at line 1 column 7"},
      {R"({"ok":{"unit":0}})", "invalid type: integer `0`, expected unit at line 1 column 15"},
      {R"({"ok":"entries"})", "invalid type: unit variant, expected newtype variant at line 1 column 15"},
      {R"({"ok":"attached"})", "invalid type: unit variant, expected struct variant at line 1 column 16"},
      {R"({"ok":{"attached":[]}})",
       "invalid length 0, expected struct variant ReplyOk::Attached with 1 element at line 1 column 20"},
      {R"({"ok":{"file_meta":{}}})", "missing field `meta` at line 1 column 21"},
      {R"({"ok":{"watch_id":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"ok":"gone"})",
       "unknown variant `gone`, expected one of `unit`, `pong`, `entries`, `meta`, `bool`, `path`, `opt_path`, "
       "`file_meta`, `hits`, `output`, `watch_id`, `shells`, `attached`, `machine_tree`, `workspace_tree`, "
       "`tab_tree`, `panes`, `agent_states`, `pane_procs`, `routes`, `status` at line 1 column 12"},
      {R"({"err":{"msg":"m"}})", "missing field `kind` at line 1 column 18"},
      {R"({"err":{"kind":"not_found"}})", "missing field `msg` at line 1 column 27"},
      {R"({"err":{"kind":"teapot","msg":"m"}})",
       "unknown variant `teapot`, expected one of `not_found`, `permission_denied`, `already_exists`, "
       "`invalid_input`, `not_a_directory`, `is_a_directory`, `directory_not_empty`, `file_too_large`, "
       "`git_unavailable`, `timed_out`, `connection_reset`, `other` at line 1 column 23"},
      {R"({"err":["other"]})", "invalid length 1, expected struct WireError with 2 elements at line 1 column 16"},
      {R"({"err":{"kind":"other","msg":1}})", "invalid type: integer `1`, expected a string at line 1 column 30"},
      {R"({"ok":"unit","err":{"kind":"other","msg":"m"}})", "expected value at line 1 column 12"},
      {R"({"ok":"unit"} x)", "trailing characters at line 1 column 15"},
      {R"({"ok":{"status":{"uptime_secs":1,"panes":2,"control_version":9,"protocol_version":3}}})",
       "missing field `pid` at line 1 column 84"},
      {R"({"ok":{"status":{"pid":4294967296,"uptime_secs":1,"panes":2,"control_version":9,"protocol_version":3}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"ok":{"agent_states":[{"pane_id":1}]}})", "missing field `state` at line 1 column 36"},
      {R"({"ok":{"agent_states":[{"pane_id":1,"pane_id":2,"state":{}}]}})",
       "duplicate field `pane_id` at line 1 column 46"},
      {R"({"ok":{"routes":[["k","ssh"]]}})",
       "invalid length 2, expected struct RouteInfo with 5 elements at line 1 column 28"},
  };
  // Each failure also passes through the InvalidData check inside reply_outcome.
  for (const auto& c : cases) EXPECT_EQ(reply_outcome(c.json), c.message) << c.json;
}

// GitUnavailable has no base kind of its own and becomes NotFound; every other wire kind maps to
// the base kind of the same name. The message keeps its leading spaces and trailing newline in
// to_string, so to_error neither trims nor prefixes it.
TEST(ControlReply, WireErrorsBecomeErrorsOfTheirKind) {
  const struct {
    WireErrorKind kind;
    base::ErrorKind expected;
  } cases[] = {
      {WireErrorKind::NotFound, base::ErrorKind::NotFound},
      {WireErrorKind::PermissionDenied, base::ErrorKind::PermissionDenied},
      {WireErrorKind::AlreadyExists, base::ErrorKind::AlreadyExists},
      {WireErrorKind::InvalidInput, base::ErrorKind::InvalidInput},
      {WireErrorKind::NotADirectory, base::ErrorKind::NotADirectory},
      {WireErrorKind::IsADirectory, base::ErrorKind::IsADirectory},
      {WireErrorKind::DirectoryNotEmpty, base::ErrorKind::DirectoryNotEmpty},
      {WireErrorKind::FileTooLarge, base::ErrorKind::FileTooLarge},
      {WireErrorKind::GitUnavailable, base::ErrorKind::NotFound},
      {WireErrorKind::TimedOut, base::ErrorKind::TimedOut},
      {WireErrorKind::ConnectionReset, base::ErrorKind::ConnectionReset},
      {WireErrorKind::Other, base::ErrorKind::Other},
  };
  for (const auto& c : cases) {
    // The same odd message is used for every kind, so any kind-specific prefixing would show up as
    // a mismatch.
    base::Error error = to_error(WireError{c.kind, "  exact: text\n"});
    EXPECT_EQ(error.kind(), c.expected);
    EXPECT_EQ(error.to_string(), "  exact: text\n");
  }
}

// Each text is already in the form reply_to_json writes: object form, fields in declaration order,
// every field present. Reading and then writing must therefore give back the identical bytes.
TEST(ControlReply, WrittenByAServerReadsBack) {
  const std::string_view texts[] = {
      R"({"ok":"unit"})",
      R"({"ok":{"attached":{"took_over_from":"x"}}})",
      R"({"ok":{"output":{"status":1,"stdout":"QQ==","stderr":""}}})",
      R"({"ok":{"routes":[{"key":"a","kind":"ssh","connected":true,"rx_bytes":1,"tx_bytes":2}]}})",
      R"({"err":{"kind":"connection_reset","msg":"m"}})",
  };
  for (std::string_view text : texts) {
    auto reply = from_json(text);
    // A text that fails to read ends the test here, since the dereference below needs a value.
    ASSERT_TRUE(reply) << reply.error().to_string();
    auto json = reply_to_json(*reply);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, text);
  }
}

// accepts_reply and accepts_any_success are constant predicates over a request alternative and a
// reply alternative. The checks fix which success replies the client takes for each request it
// sends.
TEST(ControlReply, AcceptedRepliesOfTheRequestsTheClientSends) {
  using Request = ControlRequest;
  EXPECT_TRUE((accepts_reply<Request::Status, ReplyOk::Status>));
  EXPECT_FALSE((accepts_reply<Request::MachineGet, ReplyOk::Status>));
  EXPECT_FALSE(accepts_any_success<Request::MachineGet>);
  // The string below shows a mismatch message: the request name followed by the reply's debug
  // text. A default ServerStatus prints zeros and empty strings.
  ReplyOk status{ReplyOk::Status{}};
  EXPECT_EQ(
      "the server answered MachineGet with " + debug_text(status),
      R"(the server answered MachineGet with Status(ServerStatus { pid: 0, uptime_secs: 0, panes: 0, control_version: 0, protocol_version: 0, build: "", socket: "" }))");
  // A removal's panes are hung up, so nothing else will do.
  EXPECT_TRUE((accepts_reply<Request::PaneClose, ReplyOk::Panes>));
  // PaneClose takes only the Panes reply, never just any success.
  EXPECT_FALSE(accepts_any_success<Request::PaneClose>);
  // The record of a new tab where it is needed, any success where it is not.
  EXPECT_TRUE((accepts_reply<Request::TabCreate, ReplyOk::TabTree>));
  EXPECT_FALSE((accepts_reply<Request::TabCreate, ReplyOk::Panes>));
  // TabCreate takes its TabTree reply specifically, and also any success.
  EXPECT_TRUE(accepts_any_success<Request::TabCreate>);
  EXPECT_TRUE(accepts_any_success<Request::TabMove>);
  // TabMove takes any success yet names no specific reply, so accepts_reply stays false even for
  // Unit.
  EXPECT_FALSE((accepts_reply<Request::TabMove, ReplyOk::Unit>));
  // What the client never sends takes nothing.
  EXPECT_FALSE(is_sent<Request::Ping>);
  EXPECT_FALSE((accepts_reply<Request::Ping, ReplyOk::Pong>));
  EXPECT_FALSE(accepts_any_success<Request::Ping>);
}

// server_status_value takes pid, uptime_secs, panes, control_version, protocol_version, build and
// socket in that order. The JSON keeps that order and writes empty strings out rather than
// dropping them.
TEST(ControlRecords, StatusValueForTheCommandLayer) {
  EXPECT_EQ(base::json::to_string(server_status_value({7, 8, 9, 9, 3, "", ""})),
            R"({"pid":7,"uptime_secs":8,"panes":9,"control_version":9,"protocol_version":3,"build":"","socket":""})");
}

}  // namespace
}  // namespace orvane_core::daemon::control
