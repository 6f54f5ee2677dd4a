#pragma once
// Fault modes, read afresh for every connection from the file "standin-faults"
// in the configuration directory. Each line names a request (its message name,
// e.g. "Version", "Spawn", or "route" for route negotiations) and a mode with
// an optional number; "exit-code N" on its own makes every pane report N when
// it ends. See main.cpp for the list of modes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "orvane_core/daemon/daemon_msg.h"

namespace standin {

struct Fault {
  std::string mode;  // empty: behave
  long long number = 0;
};

struct Faults {
  std::map<std::string, Fault> by_request;
  std::optional<std::int32_t> exit_code;

  Fault for_request(const std::string& name) const;
};

Faults read_faults(const std::filesystem::path& config_dir);

// How a reply went out: the connection may go on, or must be dropped.
enum class Sent { Continue, Drop };

// Sends `reply` to the request `name` as the fault mode says. Modes that
// stall wait for the client to go away before returning Drop.
Sent send_reply(int fd, const orvane_core::daemon::protocol::DaemonMsg& reply, const std::string& name,
                const Fault& fault);

// Writes raw bytes whole, ignoring a vanished peer.
void send_bytes(int fd, const std::string& bytes);
// The frame of a message, as bytes.
std::string frame_bytes(const orvane_core::daemon::protocol::DaemonMsg& message);
std::string frame_bytes(std::uint8_t kind, const std::string& payload);
// Waits until the client closes its end.
void wait_for_close(int fd);
// The same without reading a byte: whatever the client writes stays unread,
// so its writes stall once the socket's buffers are full.
void wait_for_hang_up(int fd);

}  // namespace standin
