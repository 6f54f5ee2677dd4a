/*
 * Parses the fault file into a map from request name to a mode and number, plus an optional exit
 * code. It also carries out the pane-side fault modes when a reply is sent. Frames are built by
 * hand as a 4-byte little-endian length and a kind byte before the payload, so the modes can send
 * broken or partial frames. The wait helpers hold a connection open until the client leaves.
 */
#include "faults.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "orvane_core/base/file_io.h"

namespace standin {

using orvane_core::daemon::protocol::DaemonMsg;

// A request with no line gets the empty mode, which behaves normally.
Fault Faults::for_request(const std::string& name) const {
  auto it = by_request.find(name);
  return it == by_request.end() ? Fault{} : it->second;
}

Faults read_faults(const std::filesystem::path& config_dir) {
  Faults faults;
  // A missing file gives no lines, and so no faults.
  std::ifstream in(config_dir / "standin-faults");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, mode;
    long long number = 0;
    // Blank lines, and lines whose first word starts with '#', are skipped.
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "exit-code") {
      if (words >> number) faults.exit_code = static_cast<std::int32_t>(number);
      continue;
    }
    // A line needs a mode, but the number is optional and stays 0 when absent, so "Spawn slow 500"
    // maps Spawn to {slow, 500}. A later line for the same request replaces an earlier one.
    if (!(words >> mode)) continue;
    words >> number;
    faults.by_request[first] = Fault{mode, number};
  }
  return faults;
}

void send_bytes(int fd, const std::string& bytes) { (void)orvane_core::base::write_all(fd, bytes); }

std::string frame_bytes(std::uint8_t kind, const std::string& payload) {
  // A 300-byte payload, for example, gives the header 2C 01 00 00 followed by the kind byte.
  auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24), static_cast<char>(kind)};
  return out + payload;
}

std::string frame_bytes(const DaemonMsg& message) {
  auto frame = message.to_frame();
  // A message that fails to encode gives no bytes at all.
  if (!frame) return {};
  return frame_bytes(frame->kind, std::string(frame->payload.begin(), frame->payload.end()));
}

void wait_for_close(int fd) {
  char scratch[4096];
  while (::read(fd, scratch, sizeof scratch) > 0) {
  }
}

void wait_for_hang_up(int fd) {
  // Only a hang-up ends the wait: with POLLIN not asked for, data arriving
  // does not.
  pollfd p{fd, POLLRDHUP, 0};
  // poll is retried when a signal interrupts it; any other return ends the wait.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

Sent send_reply(int fd, const DaemonMsg& reply, const std::string& name, const Fault& fault) {
  const std::string& mode = fault.mode;
  const std::string bytes = frame_bytes(reply);
  if (mode.empty()) {
    send_bytes(fd, bytes);
    return Sent::Continue;
  }
  if (mode == "silent") {
    wait_for_close(fd);
    return Sent::Drop;
  }
  if (mode == "close") return Sent::Drop;
  if (mode == "crash") std::abort();
  if (mode == "error") {
    send_bytes(fd, frame_bytes(DaemonMsg{DaemonMsg::Error{"the stand-in refuses " + name}}));
    return Sent::Continue;
  }
  if (mode == "wrong-kind") {
    // An acknowledgement answers none of the requests that fault modes cover
    // except SendInput, which gets a version instead.
    DaemonMsg wrong = name == "SendInput" ? DaemonMsg{DaemonMsg::Version{{1, "standin", {}, "wrong"}}}
                                          : DaemonMsg{DaemonMsg::InputAck{0}};
    send_bytes(fd, frame_bytes(wrong));
    return Sent::Continue;
  }
  if (mode == "unknown-kind") {
    send_bytes(fd, frame_bytes(99, ""));
    return Sent::Continue;
  }
  if (mode == "bad-json") {
    // Byte 4 of an encoded frame is its kind, so the broken JSON keeps the reply's kind. Kind 8 is
    // used when the reply did not encode.
    send_bytes(fd, frame_bytes(static_cast<std::uint8_t>(bytes.size() > 4 ? bytes[4] : 8), "{"));
    return Sent::Continue;
  }
  if (mode == "oversize") {
    // Only a header with a fixed length and the reply's kind goes out, never a payload, and then
    // the server waits for the client to close.
    send_bytes(fd, std::string("\x01\0\0\x04", 4) + std::string(1, bytes.size() > 4 ? bytes[4] : 8));
    wait_for_close(fd);
    return Sent::Drop;
  }
  if (mode == "partial-stall" || mode == "partial-close") {
    // Three bytes do not even complete the 4-byte length field.
    send_bytes(fd, bytes.substr(0, 3));
    if (mode == "partial-stall") wait_for_close(fd);
    return Sent::Drop;
  }
  if (mode == "trickle") {
    // Each byte is a separate write, fault.number ms apart or 100 when that is not positive, so a
    // 20-byte frame takes about 2 seconds.
    auto gap = std::chrono::milliseconds(fault.number > 0 ? fault.number : 100);
    for (char c : bytes) {
      send_bytes(fd, std::string(1, c));
      std::this_thread::sleep_for(gap);
    }
    return Sent::Continue;
  }
  if (mode == "two-frames") {
    send_bytes(fd, bytes + frame_bytes(DaemonMsg{DaemonMsg::Output{{'e', 'x', 't', 'r', 'a'}}}));
    return Sent::Continue;
  }
  if (mode == "slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault.number > 0 ? fault.number : 2000));
    send_bytes(fd, bytes);
    return Sent::Continue;
  }
  // Any other mode sends the reply unchanged.
  send_bytes(fd, bytes);
  return Sent::Continue;
}

}  // namespace standin
