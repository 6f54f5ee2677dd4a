/*
 * Replays each recorded segment in a fresh Terminal of the segment's own size and joins the
 * non-empty texts. One Ledger is shared by every segment, so memory and work are counted across
 * the whole capture, not per segment. The text is written through output::render with the text
 * budget as both limit and what is held, so render never needs its second pass. tail_lines works
 * afterwards on whatever text is printed, scanning back for line feeds.
 */
#include "screen/replay.h"

#include <optional>

#include "output/output.h"
#include "screen/terminal.h"

namespace orvane::screen {

namespace {

using orvane_core::base::Error;
using orvane_core::base::ErrorKind;

// The segment's text, or none when it is longer than `limit`; one terminal at
// a time, gone before the next is made.
std::optional<std::string> replay_one(std::string_view bytes, orvane_core::daemon::protocol::WinSize size,
                                      Ledger& ledger, std::size_t limit) {
  Terminal terminal(size.cols, size.rows, ledger);
  terminal.feed(bytes);
  // A spent ledger gives an empty text here; replay checks overrun() right after and fails the
  // form, so that text is never shown.
  if (ledger.spent()) return std::string();
  return terminal.trimmed_text(limit);
}

}  // namespace

std::string replay_segment(std::string_view bytes, orvane_core::daemon::protocol::WinSize size) {
  Ledger unbounded;
  return *replay_one(bytes, size, unbounded, static_cast<std::size_t>(-1));
}

orvane_core::base::Result<std::string> replay(std::span<const Segment> segments, const Budget& budget) {
  Ledger ledger(budget.memory, budget.work);
  const auto write = [&](output::Sink& out) {
    bool any = false;  // a text is written, and the next follows a line feed
    for (const Segment& segment : segments) {
      // A terminal stops building its text past what the form can still take.
      const std::size_t room = out.room() - std::min<std::size_t>(out.room(), any);
      std::optional<std::string> text = replay_one(segment.bytes, segment.size, ledger, room);
      if (ledger.overrun() == Ledger::Overrun::Memory) {
        return out.fail(Error(ErrorKind::FileTooLarge, "the screen it draws would hold more than " +
                                                           output::byte_size(budget.memory) + " of cells"));
      }
      if (ledger.overrun() == Ledger::Overrun::Work) {
        return out.fail(Error(ErrorKind::FileTooLarge, "the screen it draws takes more work than a capture may spend"));
      }
      if (!text) return out.fail(output::too_long_to_print());
      if (text->empty()) continue;
      if (any) out.raw("\n");
      out.raw(*text);
      any = true;
    }
  };
  return output::render(write, budget.text, budget.text);
}

std::string tail_lines(std::string_view text, std::uint64_t lines) {
  const bool final_feed = !text.empty() && text.back() == '\n';
  std::string_view rest = final_feed ? text.substr(0, text.size() - 1) : text;
  std::size_t cut = rest.size();
  for (std::uint64_t found = 0; found < lines; ++found) {
    // E.g. "a\nb\nc\n" with 2 lines: the final feed is set aside, rfind finds 3 and then 1, and
    // the text after index 1, "b\nc", gets the feed back.
    const std::size_t at = cut == 0 ? std::string_view::npos : rest.rfind('\n', cut - 1);
    if (at == std::string_view::npos) {
      cut = std::string_view::npos;
      break;
    }
    cut = at;
  }
  std::string out(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
  if (final_feed) out.push_back('\n');
  return out;
}

}  // namespace orvane::screen
