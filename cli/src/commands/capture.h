#pragma once
// capture: what a pane has shown, as the bytes its program wrote or as the
// plain text a person saw on the screen.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/report.h"
#include "output/warn.h"
#include "screen/replay.h"

namespace orvane::commands {

using orvane_core::base::Result;

// The segments as text: replayed through a terminal each, or their bytes
// joined and decoded (a sequence may span two segments); either fails past
// the budget, whose text bound holds for both.
Result<std::string> capture_text(std::span<const screen::Segment> segments, bool plain,
                                 const screen::Budget& budget = {});

// The report in the forms `shown`.
Result<Report> capture_report(std::uint64_t pane, std::string text, std::uint64_t bytes, Shown shown);

// The standard-error line (without "orvane: ") for bytes that drive a blank
// grid, so an empty result is not mistaken for a capture that came back short.
std::optional<std::string> blank_capture_warning(std::uint64_t pane, std::uint64_t bytes, const std::string& text);

Result<Report> capture(const cli::CaptureArgs& args, const address::Context& context, backend::Backend& backend,
                       stdio::Warnings& warnings, Shown shown);

}  // namespace orvane::commands
