/*
 * Looks up canned reply files by request name and picks the frame kind that a canned reply is sent
 * as.
 */
#include "canned.h"

#include <fstream>
#include <iterator>

namespace standin {

std::optional<std::string> canned_reply(const std::filesystem::path& config_dir, const std::string& request,
                                        const Fault& fault) {
  // Only the "canned" mode applies, and the file "canned-" plus the request name is read whole, in
  // binary.
  if (fault.mode != "canned") return std::nullopt;
  std::ifstream in(config_dir / ("canned-" + request), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint8_t canned_kind(const std::string& request, const orvane_core::daemon::protocol::DaemonMsg& answer) {
  using orvane_core::daemon::protocol::DaemonMsg;
  // Requests whose own answer may be an error here (no such pane).
  auto frame = request == "QueryProcs" ? DaemonMsg{DaemonMsg::Procs{}}.to_frame() : answer.to_frame();
  // QueryProcs takes the kind of an empty Procs answer even when `answer` is an error. A frame
  // that fails to encode gives kind 8.
  return frame ? frame->kind : 8;
}

}  // namespace standin
