/*
 * Tests ClientMsg, the requests a client sends the daemon, against a table of each variant's frame
 * kind byte and payload text. The table feeds both directions. to_frame must produce exactly that
 * kind and text. from_frame must decode the text to a message with the same debug_text, and that
 * message must re-encode identically. Other tests write frames onto a socketpair with encode, to
 * pin the wire layout and to show that a failed encode writes nothing. They also pin from_frame's
 * errors for unknown kinds and malformed payloads, and the debug_text output.
 */
#include "orvane_core/daemon/client_msg.h"

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "support/bytes.h"

namespace orvane_core::daemon::protocol {
namespace {

using testing::bytes_of;
using testing::text_of;

using base::ErrorKind;
using base::json::debug_text;

// SIZE and SIZE_JSON must stay in step, with cols, rows, cell_w and cell_h in that order.
constexpr WinSize SIZE{120, 30, 8, 16};
#define SIZE_JSON R"({"cols":120,"rows":30,"cell_w":8,"cell_h":16})"

// A connection to "h", port 22, as "u", with every other field at its default.
#define SPEC_JSON                                                                                     \
  R"({"host":"h","port":22,"user":"u","auth_mode":"auto","identity_files":[],"agent_forward":false,)" \
  R"("password":null,"key_passphrases":null,"proxy":"none","jump":null,"forwards":[],)"               \
  R"("keepalive_interval_s":null,"keepalive_count_max":null,"connect_timeout_s":null,)"               \
  R"("algorithms":{"kex":[],"cipher":[],"mac":[],"host_key":[],"compression":[]},"x11":false,)"       \
  R"("term":"xterm-256color","verify_host_keys":true,"skip_banner":false,"shell_integration":true,)"  \
  R"("remote_clipboard_write":false,"login_script":[],"display_name":null,"profile_id":null})"

// The JSON form of forward(); its empty description encodes as null.
#define FORWARD_JSON \
  R"({"kind":"local","bind_host":"127.0.0.1","bind_port":8080,"target_host":"web","target_port":80,"description":null})"

// Sets only host, port and user, so this spec's JSON is exactly SPEC_JSON.
NativeSshSpec sample_ssh() {
  NativeSshSpec s;
  s.host = "h";
  s.port = 22;
  s.user = "u";
  return s;
}

SshForwardRule forward() { return {SshForwardKind::Local, "127.0.0.1", 8080, "web", 80, std::nullopt}; }

// more adjusts the spawn after cwd and size are set, and captureless lambdas convert to this
// function pointer. Which extra fields are set decides the kind: 1, 9 or 53.
ClientMsg spawn(std::optional<std::filesystem::path> cwd, void (*more)(OwnedSpawn&) = nullptr) {
  OwnedSpawn s;
  s.cwd = std::move(cwd);
  s.size = SIZE;
  if (more) more(s);
  return {ClientMsg::Spawn{std::move(s)}};
}

// Every workspace case shares this id, the sample spec and view pane 3; only the op differs.
ClientMsg workspace_request(WorkspaceOp op) {
  auto id = core::session::WorkspaceId::from_str("67e55044-10b1-426f-9247-bb680e5fe0c8");
  return {ClientMsg::WorkspaceRequest{*id, sample_ssh(), 3, std::move(op)}};
}

struct ClientMsgCase {
  ClientMsg msg;
  std::uint8_t kind;
  std::string payload;
};

// Each request with the frame it travels in, written out by hand.
std::vector<ClientMsgCase> requests() {
  // Payload shapes vary with the kind. Input carries its bytes raw, while SendInput lists them as
  // decimal numbers. Detach, List, Shutdown, ListKnownHosts and Version carry an empty payload.
  // SFTP file bytes travel as base64, so "hi" becomes aGk=. Unit ops such as list-forwards encode
  // as a bare string.
  const ShellSpec zsh{"/bin/zsh", {"-l"}, false};
  return {
      {spawn("/w"), 1, R"(["/w",)" SIZE_JSON "]"},
      {spawn(std::nullopt), 1, "[null," SIZE_JSON "]"},
      {spawn("/w",
             [](OwnedSpawn& s) {
               // Adding only a shell turns kind 1 into kind 9, with the shell object appended as a
               // third tuple element.
               s.shell = ShellSpec{"/bin/zsh", {"-l"}, false};
             }),
       9, R"(["/w",)" SIZE_JSON R"(,{"program":"/bin/zsh","args":["-l"],"args_are_orvane_defaults":false}])"},
      {spawn(std::nullopt,
             [](OwnedSpawn& s) {
               s.shell = ShellSpec{"sh", {}, true};
             }),
       9, "[null," SIZE_JSON R"(,{"program":"sh","args":[],"args_are_orvane_defaults":true}])"},
      {spawn("/w", [](OwnedSpawn& s) { s.owner = "agent"; }), 53,
       R"({"cwd":"/w","size":)" SIZE_JSON
       R"(,"shell":null,"owner":"agent","workspace":null,"restore":null,"allow_remote_clipboard_write":false})"},
      {spawn(std::nullopt, [](OwnedSpawn& s) { s.workspace = "main"; }), 53,
       R"({"cwd":null,"size":)" SIZE_JSON
       R"(,"shell":null,"owner":null,"workspace":"main","restore":null,"allow_remote_clipboard_write":false})"},
      {spawn("/w",
             [](OwnedSpawn& s) {
               // Any owner, workspace or restore moves the spawn to kind 53. That is an object
               // naming every field, with an unset shell written as null.
               s.restore = RestoreFrom{4, std::nullopt};
             }),
       53,
       R"({"cwd":"/w","size":)" SIZE_JSON
       R"(,"shell":null,"owner":null,"workspace":null,"restore":{"pane_id":4,"banner":null},)"
       R"("allow_remote_clipboard_write":false})"},
      {spawn("/w",
             [](OwnedSpawn& s) {
               // In the kind 53 object, a shell is written inside the object instead of appended.
               s.shell = ShellSpec{"sh", {}, false};
               s.allow_remote_clipboard_write = true;
               s.restore = RestoreFrom{4, "restored"};
             }),
       53,
       R"({"cwd":"/w","size":)" SIZE_JSON
       R"(,"shell":{"program":"sh","args":[],"args_are_orvane_defaults":false},"owner":null,"workspace":null,)"
       R"("restore":{"pane_id":4,"banner":"restored"},"allow_remote_clipboard_write":true})"},
      {{ClientMsg::Attach{7, SIZE, true}}, 2, "[7," SIZE_JSON ",true]"},
      {{ClientMsg::Observe{3, SIZE}}, 54, "[3," SIZE_JSON "]"},
      {{ClientMsg::Input{{0xff, 0x00, 'a', 0x1b}}}, 3, std::string("\xff\0a\x1b", 4)},
      {{ClientMsg::SendInput{3, {'h', 'i'}}}, 55, "[3,[104,105]]"},
      {{ClientMsg::SendInput{3, {}}}, 55, "[3,[]]"},
      {{ClientMsg::SendInput{9, {0, 255}}}, 55, "[9,[0,255]]"},
      {{ClientMsg::Resize{SIZE}}, 4, SIZE_JSON},
      {{ClientMsg::Detach{}}, 5, ""},
      {{ClientMsg::Kill{12}}, 6, "12"},
      {{ClientMsg::List{}}, 7, ""},
      {{ClientMsg::Shutdown{}}, 8, ""},
      {{ClientMsg::Handoff{"/home/u/my \"dir\"\t"}}, 56, R"("/home/u/my \"dir\"\t")"},
      {{ClientMsg::EnsureLoopback{5, "db", 5432}}, 10, R"({"pane_id":5,"remote_host":"db","remote_port":5432})"},
      {{ClientMsg::SpawnNativeSsh{std::nullopt, SIZE, sample_ssh()}}, 14, "[null," SIZE_JSON "," SPEC_JSON "]"},
      {{ClientMsg::AuthReply{9, {AuthResponse::Cancelled{}}}}, 15, R"([9,"Cancelled"])"},
      {{ClientMsg::AuthReply{10, {AuthResponse::HostKeyDecision{true, false}}}},
       15,
       R"([10,{"HostKeyDecision":{"accept":true,"remember":false}}])"},
      {{ClientMsg::ListKnownHosts{}}, 16, ""},
      {{ClientMsg::ForgetKnownHost{{"h", "ssh-ed25519", "AAAA"}}},
       17,
       R"({"host":"h","key_type":"ssh-ed25519","keyblob":"AAAA"})"},
      {{ClientMsg::SshTest{sample_ssh()}}, 18, SPEC_JSON},
      {{ClientMsg::SftpList{3, "/srv"}}, 30, R"([3,"/srv"])"},
      {{ClientMsg::SftpOp{3, {SftpOp::Rename{"a", "b"}}}}, 31, R"([3,{"rename":{"from":"a","to":"b"}}])"},
      {{ClientMsg::SftpOp{3, {SftpOp::WriteFile{"/f", {'h', 'i'}}}}},
       31,
       R"([3,{"write-file":{"path":"/f","bytes":"aGk="}}])"},
      {{ClientMsg::SftpTransferStart{{3, SftpTransferKind::Download, "/l", "/r", false}}},
       32,
       R"({"pane_id":3,"kind":"download","local":"/l","remote":"/r","recursive":false})"},
      {{ClientMsg::SftpTransferList{3}}, 33, "3"},
      {{ClientMsg::SftpTransferCancel{18446744073709551615u}}, 34, "18446744073709551615"},
      {{ClientMsg::AddForward{3, forward()}}, 20, "[3," FORWARD_JSON "]"},
      {{ClientMsg::RemoveForward{3, 4}}, 21, "[3,4]"},
      {{ClientMsg::ListForwards{3}}, 22, "3"},
      {{ClientMsg::QueryProcs{0}}, 50, "0"},
      {workspace_request({WorkspaceOp::ListForwards{}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":"list-forwards"})"},
      {workspace_request({WorkspaceOp::RemoveForward{4}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"remove-forward":{"forward_id":4}}})"},
      {workspace_request({WorkspaceOp::EnsureLoopback{"db", 5432}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"ensure-loopback":{"remote_host":"db","remote_port":5432}}})"},
      {workspace_request({WorkspaceOp::AddForward{forward()}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"add-forward":{"rule":)" FORWARD_JSON "}}}"},
      {workspace_request({WorkspaceOp::TeardownForwards{}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":"teardown-forwards"})"},
      {workspace_request({WorkspaceOp::SftpList{"/srv"}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"sftp-list":{"path":"/srv"}}})"},
      {workspace_request({WorkspaceOp::SftpOp{{SftpOp::Chmod{"/f", 420}}}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"sftp-op":{"op":{"chmod":{"path":"/f","mode":420}}}}})"},
      {workspace_request({WorkspaceOp::SftpTransferStart{{3, SftpTransferKind::Upload, "/l", "/r", true}}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":{"sftp-transfer-start":{"spec":{"pane_id":3,"kind":"upload","local":"/l",)"
       R"("remote":"/r","recursive":true}}}})"},
      {workspace_request({WorkspaceOp::SftpTransferList{}}), 52,
       R"({"workspace":"67e55044-10b1-426f-9247-bb680e5fe0c8","spec":)" SPEC_JSON
       R"(,"view_pane":3,"op":"sftp-transfer-list"})"},
      {{ClientMsg::Version{}}, 40, ""},
  };
}

TEST(ClientMsg, EncodesEachRequestAsItsFrame) {
  for (const auto& c : requests()) {
    // The trace shows which request failed, since one test loops over every case.
    SCOPED_TRACE(debug_text(c.msg));
    auto frame = c.msg.to_frame();
    ASSERT_TRUE(frame) << frame.error().to_string();
    EXPECT_EQ(frame->kind, c.kind);
    EXPECT_EQ(text_of(frame->payload), c.payload);
  }
}

// The stand-in server reads requests with the same catalogue.
TEST(ClientMsg, DecodesEachRequestFromItsFrame) {
  for (const auto& c : requests()) {
    SCOPED_TRACE(c.payload);
    // The result is compared through debug_text, so every field debug_text prints must match.
    // Re-encoding then checks that the decoded message gives back the same frame byte for byte.
    auto msg = ClientMsg::from_frame(c.kind, bytes_of(c.payload));
    ASSERT_TRUE(msg) << msg.error().to_string();
    EXPECT_EQ(debug_text(*msg), debug_text(c.msg));
    auto again = msg->to_frame();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, c.kind);
    EXPECT_EQ(text_of(again->payload), c.payload);
  }
}

TEST(ClientMsg, WritesExactlyOneFrameOnTheSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // UniqueFd closes both ends when the test returns.
  base::UniqueFd a(fds[0]), b(fds[1]);
  ASSERT_TRUE(ClientMsg{ClientMsg::Kill{12}}.encode(a.get()));
  ASSERT_TRUE(ClientMsg{ClientMsg::Version{}}.encode(a.get()));
  ASSERT_TRUE((ClientMsg{ClientMsg::Input{{'h', 'i'}}}.encode(a.get())));
  // Each frame is a 4-byte little-endian payload length, then the kind byte, then the payload.
  // Kill 12 gives length 2, kind 6 and "12"; Version gives length 0 and kind 40, written 0x28;
  // Input gives length 2, kind 3 and "hi". That makes 7 + 5 + 7 = 19 bytes.
  const std::string wire(
      "\x02\0\0\0\x06"
      "12"
      "\0\0\0\0\x28"
      "\x02\0\0\0\x03"
      "hi",
      19);
  std::string got(64, '\0');
  // A single non-blocking read of up to 64 bytes must return exactly 19. This shows encode wrote
  // the three frames and nothing more.
  ASSERT_EQ(::recv(b.get(), got.data(), got.size(), MSG_DONTWAIT), static_cast<ssize_t>(wire.size()));
  got.resize(wire.size());
  EXPECT_EQ(got, wire);
}

TEST(ClientMsg, PathThatIsNotUtf8SendsNothing) {
  // The byte 0xff is never valid in UTF-8, so no JSON string can carry this path.
  const std::filesystem::path bad = std::string("/tmp/\xff");
  const ClientMsg msgs[] = {
      {ClientMsg::Handoff{bad}},
      spawn(bad),
      spawn(bad, [](OwnedSpawn& s) { s.owner = "o"; }),
      {ClientMsg::SpawnNativeSsh{bad, SIZE, sample_ssh()}},
      {ClientMsg::SftpTransferStart{{3, SftpTransferKind::Upload, bad, "/r", false}}},
  };
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  base::UniqueFd a(fds[0]), b(fds[1]);
  // Each message holds the bad path in a different field. Each must fail with InvalidData and the
  // same message.
  for (const auto& msg : msgs) {
    auto written = msg.encode(a.get());
    ASSERT_FALSE(written) << debug_text(msg);
    EXPECT_EQ(written.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(written.error().to_string(), "path contains invalid UTF-8 characters");
  }
  char byte;
  // The read fails at once, so no failed encode put even a frame header on the socket.
  EXPECT_EQ(::recv(b.get(), &byte, 1, MSG_DONTWAIT), -1);
}

// Kinds 0, 11, 51, 57 and 255 belong to no request; 57 is one above the highest kind used, 56.
// Malformed payloads report the parser's message as InvalidData. A kind 1 spawn with an extra null
// is refused as trailing characters rather than read as an absent shell. In "3 4" the column 3
// points at the 4.
TEST(ClientMsg, RefusesKindsAndPayloadsNoRequestHas) {
  const struct {
    std::uint8_t kind;
    std::string_view payload;
    std::string_view error;
  } cases[] = {
      {0, "", "unknown ClientMsg kind 0"},
      {11, "", "unknown ClientMsg kind 11"},
      {51, "3", "unknown ClientMsg kind 51"},
      {57, "", "unknown ClientMsg kind 57"},
      {255, "", "unknown ClientMsg kind 255"},
      {6, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {50, "3 4", "trailing characters at line 1 column 3"},
      {55, "[3,[256]]", "invalid value: integer `256`, expected u8 at line 1 column 7"},
      {55, R"([3,"hi"])", "invalid type: string \"hi\", expected a sequence at line 1 column 7"},
      {2, "[1," SIZE_JSON "]", "invalid length 2, expected a tuple of size 3 at line 1 column 49"},
      {1, "[null," SIZE_JSON ",null]", "trailing characters at line 1 column 53"},
      {53, R"({"cwd":null})", "missing field `size` at line 1 column 12"},
      {56, "7", "invalid type: integer `7`, expected path string at line 1 column 1"},
      {10, R"({"pane_id":5,"remote_host":"db"})", "missing field `remote_port` at line 1 column 32"},
      {52, R"({"workspace":"nope"})",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 4 "
       "characters at line 1 column 19"},
  };
  for (const auto& c : cases) {
    auto msg = ClientMsg::from_frame(c.kind, bytes_of(c.payload));
    ASSERT_FALSE(msg) << int(c.kind) << " " << c.payload;
    EXPECT_EQ(msg.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(msg.error().to_string(), c.error) << int(c.kind) << " " << c.payload;
  }
}

// debug_text prints unit variants as a bare name, one-field variants in parentheses and named
// fields in braces. Optionals print as Some or None, strings are quoted with their escapes, and
// byte vectors are listed in decimal.
TEST(ClientMsg, DebugText) {
  const struct {
    ClientMsg msg;
    std::string_view shown;
  } cases[] = {
      {{ClientMsg::Kill{12}}, "Kill { pane_id: 12 }"},
      {{ClientMsg::Version{}}, "Version"},
      {{ClientMsg::Input{{'h', 'i'}}}, "Input([104, 105])"},
      {{ClientMsg::SendInput{3, {0, 255}}}, "SendInput { pane_id: 3, bytes: [0, 255] }"},
      {{ClientMsg::Handoff{"/a \"b\""}}, R"(Handoff { path: "/a \"b\"" })"},
      {spawn("/w",
             [](OwnedSpawn& s) {
               s.restore = RestoreFrom{4, std::nullopt};
             }),
       R"(Spawn(OwnedSpawn { cwd: Some("/w"), size: WinSize { cols: 120, rows: 30, cell_w: 8, cell_h: 16 }, )"
       R"(shell: None, owner: None, workspace: None, restore: Some(RestoreFrom { pane_id: 4, banner: None }), )"
       R"(allow_remote_clipboard_write: false }))"},
      {{ClientMsg::AuthReply{9, {AuthResponse::Secret{"hunter2"}}}},
       R"(AuthReply { request_id: 9, response: Secret("hunter2") })"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.msg), c.shown);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol

#undef SIZE_JSON
#undef SPEC_JSON
#undef FORWARD_JSON
