#pragma once
// What a server sends on a pane connection, one frame each. The client
// decodes them; a server (the stand-in) encodes them with the same catalogue.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/cli_agent.h"
#include "orvane_core/daemon/frame.h"
#include "orvane_core/daemon/pane_info.h"
#include "orvane_core/daemon/pane_types.h"
#include "orvane_core/daemon/procs.h"
#include "orvane_core/daemon/sftp.h"
#include "orvane_core/daemon/ssh_auth.h"
#include "orvane_core/daemon/ssh_status.h"

namespace orvane_core::daemon::protocol {

namespace daemon_msg {

using base::json::field;
using base::json::record;

struct Spawned {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() { return record<Spawned>("Spawned", field("pane_id", &Spawned::pane_id)); }
};

struct Size {
  static constexpr bool json_newtype = true;
  WinSize value;
};

// The screen as it stands, sent when a pane is first observed.
struct Snapshot {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct Output {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct Image {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct DeleteImage {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct ClipboardWrite {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct Cwd {
  static constexpr bool json_newtype = true;
  std::filesystem::path value;
};

struct Prompt {
  bool active = false;
  bool at_prompt = false;
  std::optional<std::int32_t> last_exit;
  static constexpr auto json_record() {
    return record<Prompt>("Prompt", field("active", &Prompt::active), field("at_prompt", &Prompt::at_prompt),
                          field("last_exit", &Prompt::last_exit));
  }
};

struct Exited {
  std::optional<std::int32_t> code;
  static constexpr auto json_record() { return record<Exited>("Exited", field("code", &Exited::code)); }
};

struct PaneList {
  static constexpr bool json_newtype = true;
  std::vector<PaneInfo> value;
};

struct InputAck {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() { return record<InputAck>("InputAck", field("pane_id", &InputAck::pane_id)); }
};

struct RemoteContext {
  static constexpr bool json_newtype = true;
  std::optional<protocol::RemoteContext> value;
};

struct Agent {
  static constexpr bool json_newtype = true;
  std::optional<core::cli_agent::CLIAgent> value;
};

struct AgentStatus {
  static constexpr bool json_newtype = true;
  std::optional<core::cli_agent::AgentSessionState> value;
};

struct LoopbackForward {
  static constexpr bool json_newtype = true;
  protocol::LoopbackForward value;
};

struct AuthPrompt {
  std::uint64_t request_id = 0;
  AuthPromptKind prompt;
  static constexpr auto json_record() {
    return record<AuthPrompt>("AuthPrompt", field("request_id", &AuthPrompt::request_id),
                              field("prompt", &AuthPrompt::prompt));
  }
};

struct SshStatus {
  SshPhase phase;
  static constexpr auto json_record() { return record<SshStatus>("SshStatus", field("phase", &SshStatus::phase)); }
};

struct KnownHostsList {
  static constexpr bool json_newtype = true;
  std::vector<KnownHostEntry> value;
};

struct SshTestResult {
  static constexpr bool json_newtype = true;
  SshTestReport value;
};

struct SftpEntries {
  static constexpr bool json_newtype = true;
  std::vector<SftpEntry> value;
};

struct SftpOpResult {
  static constexpr bool json_newtype = true;
  protocol::SftpOpResult value;
};

struct SftpTransferStarted {
  std::uint64_t job_id = 0;
  static constexpr auto json_record() {
    return record<SftpTransferStarted>("SftpTransferStarted", field("job_id", &SftpTransferStarted::job_id));
  }
};

struct SftpTransferProgress {
  static constexpr bool json_newtype = true;
  std::vector<SftpJobProgress> value;
};

struct ForwardList {
  static constexpr bool json_newtype = true;
  std::vector<ManagedForward> value;
};

struct Procs {
  static constexpr bool json_newtype = true;
  PaneProcs value;
};

struct Version {
  static constexpr bool json_newtype = true;
  DaemonVersion value;
};

// The server's refusal or failure, in its own words.
struct Error {
  static constexpr bool json_newtype = true;
  std::string value;
};

}  // namespace daemon_msg

// Every message once, in the order of the variant: its type in `daemon_msg`,
// whose name is its name in messages and debug text. The frame each travels
// in is listed, in the same order, in daemon_msg.cpp.
#define ORVANE_DAEMON_MSGS(X) \
  X(Spawned)                  \
  X(Size)                     \
  X(Snapshot)                 \
  X(Output)                   \
  X(Image)                    \
  X(DeleteImage)              \
  X(ClipboardWrite)           \
  X(Cwd)                      \
  X(Prompt)                   \
  X(Exited)                   \
  X(PaneList)                 \
  X(InputAck)                 \
  X(RemoteContext)            \
  X(Agent)                    \
  X(AgentStatus)              \
  X(LoopbackForward)          \
  X(AuthPrompt)               \
  X(SshStatus)                \
  X(KnownHostsList)           \
  X(SshTestResult)            \
  X(SftpEntries)              \
  X(SftpOpResult)             \
  X(SftpTransferStarted)      \
  X(SftpTransferProgress)     \
  X(ForwardList)              \
  X(Procs)                    \
  X(Version)                  \
  X(Error)

struct DaemonMsg {
#define ORVANE_ALIAS(Type) using Type = daemon_msg::Type;
  ORVANE_DAEMON_MSGS(ORVANE_ALIAS)
#undef ORVANE_ALIAS

  ORVANE_ONE_OF_VARIANT(ORVANE_DAEMON_MSGS) msg;
  ORVANE_ONE_OF(DaemonMsg, msg);

  // The message a frame carries. Raw kinds take the payload as their bytes
  // without copying and never fail. A kind that names no message fails with
  // "unknown DaemonMsg kind N", a payload not of its kind's form with the JSON
  // reader's error; both are invalid data.
  static base::Result<DaemonMsg> from_frame(std::uint8_t kind, std::vector<std::uint8_t> payload);
  // The frame that carries the message. Fails, as invalid data with the JSON
  // writer's message, only when the `Cwd` path is not UTF-8.
  base::Result<Frame> to_frame() const;
  // Writes the message as exactly one frame, raw bytes straight from the
  // message; when its payload cannot be built nothing is written.
  base::Status encode(int fd) const;

  // The variant names give base::json::debug_text its words
  // ("Spawned { pane_id: 3 }", "Output([104, 105])"). The wire form is the
  // frame's, not the JSON this declaration would also allow.
  static constexpr auto json_variants() {
    return base::json::variants<DaemonMsg>("DaemonMsg", &DaemonMsg::msg ORVANE_DAEMON_MSGS(ORVANE_JSON_NAMED_ALT));
  }
};

}  // namespace orvane_core::daemon::protocol
