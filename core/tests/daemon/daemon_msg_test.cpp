/*
 * Checks the DaemonMsg catalogue against a table of frame kinds, payloads and the debug text each
 * payload decodes to. The canonical rows are then re-encoded to confirm that the encoder writes
 * the same bytes back. A second table lists payloads that each kind must refuse, pinned to the
 * exact parser message with its line and column. Both tables go through the decoded helper, so
 * success and failure compare as one string. The remaining tests check three things: raw kinds
 * take over the payload vector without copying, encode puts only its own frames on a socket, and a
 * message that cannot be serialised leaves the socket untouched.
 */
#include "orvane_core/daemon/daemon_msg.h"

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

// The debug text of the message a frame carries, or the error's message.
std::string decoded(std::uint8_t kind, std::string_view payload) {
  auto msg = DaemonMsg::from_frame(kind, bytes_of(payload));
  // Every failure in these tables must be InvalidData. EXPECT_EQ records a wrong kind but still
  // returns the message, so the table comparison also reports what came out.
  if (!msg) {
    EXPECT_EQ(msg.error().kind(), ErrorKind::InvalidData) << msg.error().to_string();
    return msg.error().to_string();
  }
  // debug_text renders the decoded variant in the Name { field: value } form that the shown column
  // uses, so one string compares both structure and values.
  return debug_text(*msg);
}

// One row per frame: the kind byte, the payload text and the expected debug text.
struct DaemonMsgCase {
  // canonical is false where the payload is accepted but differs from the encoder's output, for
  // example extra whitespace, a positional array for a struct, or omitted fields that take
  // defaults.
  std::uint8_t kind;
  std::string_view payload;
  std::string_view shown;
  // The payload is exactly what the encoder writes for the message.
  bool canonical = true;
};

// The object form of WinSize. The row after it sends the same four values as a positional array,
// which decodes alike but is not what the encoder writes.
constexpr std::string_view SIZE_JSON = R"({"cols":80,"rows":24,"cell_w":8,"cell_h":16})";

// Edge values appear in the rows: the full u64 range for a pane id, the i32 minimum for last_exit,
// and null mapped to None. Kinds 2, 3, 60, 61 and 62 hold the payload bytes as given rather than
// JSON, so an empty payload and a 0x00 0xff pair are valid and show as byte lists. The Version
// rows show that fields after protocol fall back to empty values and that an unknown key is
// skipped.
const DaemonMsgCase MESSAGES[] = {
    {1, "3", "Spawned { pane_id: 3 }"},
    {1, " 42\n", "Spawned { pane_id: 42 }", false},
    {1, "18446744073709551615", "Spawned { pane_id: 18446744073709551615 }"},
    {9, SIZE_JSON, "Size(WinSize { cols: 80, rows: 24, cell_w: 8, cell_h: 16 })"},
    {9, "[80,24,8,16]", "Size(WinSize { cols: 80, rows: 24, cell_w: 8, cell_h: 16 })", false},
    {2, "\x1b[H", "Snapshot([27, 91, 72])"},
    {3, "", "Output([])"},
    {3, "hi", "Output([104, 105])"},
    {60, std::string_view("\0\xff", 2), "Image([0, 255])"},
    {61, "x", "DeleteImage([120])"},
    {62, "{}", "ClipboardWrite([123, 125])"},
    {4, R"("/home/u/a \"b\"")", R"(Cwd("/home/u/a \"b\""))"},
    {5, "[true,false,null]", "Prompt { active: true, at_prompt: false, last_exit: None }"},
    {5, "[true,false,0]", "Prompt { active: true, at_prompt: false, last_exit: Some(0) }"},
    {5, "[false,true,-2147483648]", "Prompt { active: false, at_prompt: true, last_exit: Some(-2147483648) }"},
    {6, "null", "Exited { code: None }"},
    {6, "130", "Exited { code: Some(130) }"},
    {6, "-1", "Exited { code: Some(-1) }"},
    {7, "[]", "PaneList([])"},
    {51, "7", "InputAck { pane_id: 7 }"},
    {10, "null", "RemoteContext(None)"},
    {21, "null", "Agent(None)"},
    {21, R"("Claude")", "Agent(Some(Claude))"},
    {22, "null", "AgentStatus(None)"},
    {22, R"({"status":"working","activity":5})",
     "AgentStatus(Some(AgentSessionState { status: Working, message: None, session_id: None, launch_argv: None, "
     "rich: false, cwd: None, activity: 5 }))",
     false},
    {11, R"({"local_port":2222})", "LoopbackForward(LoopbackForward { local_port: 2222 })"},
    {13, R"([5,{"Password":{"user":"u","host":"h"}}])",
     R"(AuthPrompt { request_id: 5, prompt: Password { user: "u", host: "h" } })"},
    {14, R"("Connected")", "SshStatus { phase: Connected }"},
    {14, R"({"Failed":{"reason":"refused"}})", R"(SshStatus { phase: Failed { reason: "refused" } })"},
    {15, "[]", "KnownHostsList([])"},
    {16, R"({"NeedsInput":{"need":"Password","elapsed_ms":12}})",
     "SshTestResult(NeedsInput { need: Password, elapsed_ms: 12 })"},
    {30, "[]", "SftpEntries([])"},
    {31, R"("done")", "SftpOpResult(Done)"},
    {32, "9", "SftpTransferStarted { job_id: 9 }"},
    {33, "[]", "SftpTransferProgress([])"},
    {20, "[]", "ForwardList([])"},
    {7, R"([{"pane_id":3,"cwd":"/w","title":"t","osc_title":null,"alive":true,"owner":null}])",
     R"(PaneList([PaneInfo { pane_id: 3, cwd: Some("/w"), title: "t", osc_title: None, alive: true, owner: None }]))"},
    {10, R"({"kind":"native-ssh","argv":["ssh","h"],"target":"h"})",
     R"(RemoteContext(Some(RemoteContext { kind: NativeSsh, argv: ["ssh", "h"], target: "h" })))"},
    {15,
     R"([{"host":"h","marker":null,"key_type":"ssh-ed25519","fingerprint_sha256":"SHA256:x",)"
     R"("id":{"host":"h","key_type":"ssh-ed25519","keyblob":"AAAA"}}])",
     R"(KnownHostsList([KnownHostEntry { host: "h", marker: None, key_type: "ssh-ed25519", )"
     R"(fingerprint_sha256: "SHA256:x", id: KnownHostId { host: "h", key_type: "ssh-ed25519", keyblob: "AAAA" } }]))"},
    {30, R"([{"name":"a","kind":"dir","size":1,"mtime":2,"permissions":493,"target_is_dir":false}])",
     R"(SftpEntries([SftpEntry { name: "a", kind: Dir, size: 1, mtime: 2, permissions: 493, target_is_dir: false }]))"},
    {31,
     R"({"file":{"entry":{"name":"f","kind":"file","size":2,"mtime":0,"permissions":0,"target_is_dir":false},)"
     R"("bytes":"aGk="}})",
     R"(SftpOpResult(File { entry: SftpEntry { name: "f", kind: File, size: 2, mtime: 0, permissions: 0, )"
     R"(target_is_dir: false }, bytes: [104, 105] }))"},
    {33, R"([{"job_id":1,"pane_id":3,"kind":"upload","state":"running"}])",
     R"(SftpTransferProgress([SftpJobProgress { job_id: 1, pane_id: 3, kind: Upload, state: Running, current: "", )"
     R"(bytes_done: 0, bytes_total: 0, error: None, local: "", remote: "" }]))",
     false},
    {20,
     R"([{"id":1,"pane_id":3,"kind":"local","bind_host":"127.0.0.1","bind_port":8080,"target_host":"web",)"
     R"("target_port":80,"description":null,"status":"listening"}])",
     R"(ForwardList([ManagedForward { id: 1, pane_id: 3, kind: Local, bind_host: "127.0.0.1", bind_port: 8080, )"
     R"(target_host: "web", target_port: 80, description: None, status: Listening }]))"},
    {50, R"({"procs":[{"pid":10,"name":"zsh","depth":0}],"ports":[]})",
     R"(Procs(PaneProcs { procs: [ProcEntry { pid: 10, name: "zsh", depth: 0, foreground: false, memory_bytes: 0 }], )"
     R"(ports: [], probe: Ok, context: None }))",
     false},
    {40, R"({"protocol":3,"build":"1.2","features":["a","b"],"instance":"i"})",
     R"(Version(DaemonVersion { protocol: 3, build: "1.2", features: ["a", "b"], instance: "i" }))"},
    {40, R"({"protocol":3})", R"(Version(DaemonVersion { protocol: 3, build: "", features: [], instance: "" }))",
     false},
    {40, "[3]", R"(Version(DaemonVersion { protocol: 3, build: "", features: [], instance: "" }))", false},
    {40, R"({"extra":{"x":[1]},"protocol":3})",
     R"(Version(DaemonVersion { protocol: 3, build: "", features: [], instance: "" }))", false},
    {8, R"("no such pane")", R"(Error("no such pane"))"},
    {8, "\t\"a\" \r\n", R"(Error("a"))", false},
};

// Non-canonical rows run here too. The kind and payload are streamed so that a failing row can be
// identified.
TEST(DaemonMsg, DecodesEveryKindFromItsPayload) {
  for (const auto& c : MESSAGES) {
    EXPECT_EQ(decoded(c.kind, c.payload), c.shown) << int(c.kind) << " " << c.payload;
  }
}

// The stand-in server writes with the same catalogue the client reads with.
TEST(DaemonMsg, EncodesToTheSamePayload) {
  for (const auto& c : MESSAGES) {
    // These rows decode, but their bytes differ from what to_frame produces, so comparing them
    // would fail.
    if (!c.canonical) continue;
    auto msg = DaemonMsg::from_frame(c.kind, bytes_of(c.payload));
    ASSERT_TRUE(msg) << c.payload;
    // to_frame can fail, so both the message and its frame are asserted before the kind and the
    // payload text are compared byte for byte.
    auto frame = msg->to_frame();
    ASSERT_TRUE(frame) << c.payload;
    EXPECT_EQ(frame->kind, c.kind) << c.payload;
    EXPECT_EQ(text_of(frame->payload), c.payload);
  }
}

TEST(DaemonMsg, RefusesWhatItsKindCannotHold) {
  // 128 opening brackets, then 128 closing ones. Decoding is refused at column 128 with a
  // recursion-limit error, before any closing bracket is read.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  // The unknown kinds are 0, the gap at 12, 52 just after InputAck, 63 just after ClipboardWrite,
  // and 255. The other rows are payloads whose JSON shape the kind rejects: a map where Prompt
  // needs a 3-tuple, 70000 for a u16, a duplicate protocol key, a fifth array element for a
  // 4-field struct.
  const struct {
    std::uint8_t kind;
    std::string_view payload;
    std::string_view error;
  } cases[] = {
      {0, "", "unknown DaemonMsg kind 0"},
      {12, "1", "unknown DaemonMsg kind 12"},
      {52, "", "unknown DaemonMsg kind 52"},
      {63, "{}", "unknown DaemonMsg kind 63"},
      {255, "", "unknown DaemonMsg kind 255"},
      {1, "42x", "trailing characters at line 1 column 3"},
      {1, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {1, "", "EOF while parsing a value at line 1 column 0"},
      {51, "4.0", "invalid type: floating point `4.0`, expected u64 at line 1 column 3"},
      {5, "[true,false]", "invalid length 2, expected a tuple of size 3 at line 1 column 12"},
      {5, "[true,false,0,1]", "trailing characters at line 1 column 15"},
      {5, R"({"active":true,"at_prompt":false,"last_exit":null})",
       "invalid type: map, expected a tuple of size 3 at line 1 column 0"},
      {13, "[5]", "invalid length 1, expected a tuple of size 2 at line 1 column 3"},
      {6, "2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {6, "nul", "EOF while parsing a value at line 1 column 3"},
      {8, "boom", "expected value at line 1 column 1"},
      {8, R"("a" "b")", "trailing characters at line 1 column 5"},
      {8, "", "EOF while parsing a value at line 1 column 0"},
      {8, "  \n", "EOF while parsing a value at line 2 column 0"},
      {4, "5", "invalid type: integer `5`, expected path string at line 1 column 1"},
      {40, "{}", "missing field `protocol` at line 1 column 2"},
      {40, "[]", "invalid length 0, expected struct DaemonVersion with 4 elements at line 1 column 2"},
      {40, R"({"protocol":3,"protocol":4})", "duplicate field `protocol` at line 1 column 25"},
      {40, R"("3")", "invalid type: string \"3\", expected struct DaemonVersion at line 1 column 3"},
      {40, R"({"protocol":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {40, R"([3,"",[],"",5])", "trailing characters at line 1 column 13"},
      {9, R"({"cols":80,"rows":24,"cell_w":8})", "missing field `cell_h` at line 1 column 32"},
      {9, "[80,70000,8,16]", "invalid value: integer `70000`, expected u16 at line 1 column 9"},
      {9, "[80,24,8]", "invalid length 3, expected struct WinSize with 4 elements at line 1 column 9"},
      {7, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {15, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {7, deep, "recursion limit exceeded at line 1 column 128"},
  };
  // Because each row goes through decoded, each row also checks that the error kind is
  // InvalidData.
  for (const auto& c : cases) EXPECT_EQ(decoded(c.kind, c.payload), c.error) << int(c.kind) << " " << c.payload;
}

TEST(DaemonMsg, RawKindsKeepThePayloadBuffer) {
  // 64 KiB of 0xab. The data pointer is taken before the move, so the check below can tell whether
  // Output kept the same allocation.
  std::vector<std::uint8_t> payload(1 << 16, 0xab);
  const std::uint8_t* data = payload.data();
  auto msg = DaemonMsg::from_frame(3, std::move(payload));
  ASSERT_TRUE(msg);
  // std::get throws if msg holds another alternative, which fails the test instead of reading the
  // wrong type.
  const auto& out = std::get<DaemonMsg::Output>(msg->msg).value;
  EXPECT_EQ(out.data(), data);
  EXPECT_EQ(out.size(), std::size_t{1} << 16);
}

TEST(DaemonMsg, WritesExactlyOneFrameOnTheSocket) {
  int fds[2];
  // A connected Unix stream pair: encode writes to one end and the test reads back from the other.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  base::UniqueFd a(fds[0]), b(fds[1]);
  ASSERT_TRUE((DaemonMsg{DaemonMsg::Output{{'h', 'i'}}}.encode(a.get())));
  ASSERT_TRUE((DaemonMsg{DaemonMsg::Exited{std::nullopt}}.encode(a.get())));
  // Each frame is a 5-byte header, a little-endian 32-bit payload length followed by the kind
  // byte, and then the payload. Here that is length 2, kind 3 with hi, then length 4, kind 6 with
  // null. The explicit size of 16 is needed because the literal contains zero bytes.
  const std::string wire(
      "\x02\0\0\0\x03"
      "hi"
      "\x04\0\0\0\x06"
      "null",
      16);
  std::string got(64, '\0');
  // MSG_DONTWAIT returns at once with whatever is queued. Getting exactly 16 bytes into a 64-byte
  // buffer shows that nothing beyond the two frames was sent.
  ASSERT_EQ(::recv(b.get(), got.data(), got.size(), MSG_DONTWAIT), static_cast<ssize_t>(wire.size()));
  got.resize(wire.size());
  EXPECT_EQ(got, wire);
}

TEST(DaemonMsg, CwdThatIsNotUtf8CannotBeWritten) {
  // The byte 0xff never occurs in UTF-8, so serialising this path must fail.
  DaemonMsg msg{DaemonMsg::Cwd{std::string("/tmp/\xff")}};
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  base::UniqueFd a(fds[0]), b(fds[1]);
  // The failure comes back from encode itself and no partial frame is written, as the recv check
  // below confirms.
  auto written = msg.encode(a.get());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(written.error().to_string(), "path contains invalid UTF-8 characters");
  char byte;
  EXPECT_EQ(::recv(b.get(), &byte, 1, MSG_DONTWAIT), -1);  // nothing reached the socket
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
