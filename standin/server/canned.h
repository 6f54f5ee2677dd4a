#pragma once
// Canned replies: with the mode "canned" on a request's fault line, the
// stand-in answers that request with the right kind of frame whose JSON is
// the file "canned-REQUEST" of the configuration directory, byte for byte
// (for a control request, the reply's JSON inside a body under the
// request's id). Tests and the memory benchmark write huge or odd replies
// there that the stand-in's own state could never produce.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "faults.h"

namespace standin {

// The canned JSON for `request`, when its fault says so and the file reads.
std::optional<std::string> canned_reply(const std::filesystem::path& config_dir, const std::string& request,
                                        const Fault& fault);

// The kind of frame a canned reply to the pane request `request` goes out
// as: the kind its answer has when it succeeds, whatever `answer` is.
std::uint8_t canned_kind(const std::string& request, const orvane_core::daemon::protocol::DaemonMsg& answer);

}  // namespace standin
