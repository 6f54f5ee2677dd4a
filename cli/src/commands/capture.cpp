/*
 * Captures a pane's output and registers the `capture` command. `capture` finds the pane from the
 * target or the environment and fetches its segments from the backend. It turns them into text by
 * replaying them through a terminal, or by joining their bytes and decoding them as UTF-8. It
 * warns when bytes were replayed but the screen is blank, keeps only the last lines if asked, and
 * builds the report in each requested form. The entry's builder declares the arguments, its
 * matcher packs them into CaptureArgs, and its runner calls `capture`.
 */
#include "commands/capture.h"

#include <utility>

#include "cli/values.h"
#include "commands/command.h"
#include "orvane_core/base/unicode.h"
#include "output/output.h"
#include "screen/replay.h"

namespace orvane::commands {
Result<std::string> capture_text(std::span<const screen::Segment> segments, bool plain, const screen::Budget& budget) {
  if (plain) return screen::replay(segments, budget);
  // Joined, as a sequence may run from one segment into the next. Decoding
  // never shortens the bytes, so bytes that could not be printed fail before
  // they are decoded.
  ORVANE_TRY_ASSIGN(std::string text, output::render(
                                          [&](output::Sink& out) {
                                            for (const auto& segment : segments) out.raw(segment.bytes);
                                          },
                                          budget.text));
  // Valid UTF-8 is returned as rendered; only invalid text takes the lossy path.
  if (orvane_core::base::unicode::is_valid_utf8(text)) return text;
  // Rendered again under the same text bound, because each U+FFFD that replaces invalid bytes
  // takes three bytes and the text can grow past the bound.
  return output::render([&](output::Sink& out) { out.take(orvane_core::base::unicode::to_utf8_lossy(text)); },
                        budget.text);
}

std::optional<std::string> blank_capture_warning(std::uint64_t pane, std::uint64_t bytes, const std::string& text) {
  // A warning only when some bytes were replayed and the text is empty; a pane that wrote nothing
  // gets none.
  if (!text.empty() || bytes == 0) return std::nullopt;
  return "capture %" + std::to_string(pane) + ": " + std::to_string(bytes) +
         " bytes replayed and the grid they drive is blank — this empty result is the pane's screen, not a capture "
         "that came back short";
}

// Text alone builds only the text and Json alone only the JSON; any other value of `shown` builds
// both.
Result<Report> capture_report(std::uint64_t pane, std::string text, std::uint64_t bytes, Shown shown) {
  Report report;
  if (shown != Shown::Text) {
    // The JSON is built first because it reads `text` by reference, and the text is moved out
    // afterwards.
    ORVANE_TRY_ASSIGN(report.json_text, output::render([&](output::Sink& out) {
                        out.raw(R"({"pane":)");
                        out.json_u64(pane);
                        out.raw(R"(,"text":)");
                        out.json_string(text);
                        out.raw(R"(,"bytes":)");
                        out.json_u64(bytes);
                        out.raw("}");
                      }));
  }
  // Must stay after the JSON render, which would otherwise see a moved-from string.
  if (shown != Shown::Json) report.text = std::move(text);
  return report;
}

Result<Report> capture(const cli::CaptureArgs& args, const address::Context& context, backend::Backend& backend,
                       stdio::Warnings& warnings, Shown shown) {
  // A bad target or a missing environment pane fails here, before the backend is asked.
  ORVANE_TRY_ASSIGN(const std::uint64_t pane,
                    args.target ? address::parse_pane(*args.target) : address::pane_from_env(context));
  ORVANE_TRY_ASSIGN(backend::Capture segments, backend.capture(pane, args.scrollback));
  const std::string capturing = "capturing pane %" + std::to_string(pane);
  ORVANE_TRY_ASSIGN(std::string text,
                    orvane_core::base::with_context(capture_text(segments.segments(), args.plain), capturing));
  // The byte total is read before `clear()` empties the capture, and that total is the one
  // reported.
  const std::uint64_t total = segments.bytes();
  segments.clear();
  // Judged on the untrimmed text, and warned whatever form is printed.
  if (auto warning = blank_capture_warning(pane, total, text)) warnings.warn(*warning);
  // Trimming comes after the warning, and the reported byte count stays the total replayed, not
  // that of the kept lines.
  if (args.tail) text = screen::tail_lines(text, *args.tail);
  return orvane_core::base::with_context(capture_report(pane, std::move(text), total, shown), capturing);
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::Capture> command::Capture::entry{
    "capture",
    "Print a pane's output — as text with `--plain`, otherwise with its ANSI escapes intact, decoded as UTF-8 "
    "(invalid bytes become U+FFFD): the newest scrollback segment by default",
    [](parser::CommandSpec& c) {
      c.args.push_back(
          parser::positional("target", "%PANE", "Pane to read; defaults to $orvane_PANE inside a orvane shell"));
      c.args.push_back(parser::flag("scrollback", "scrollback",
                                    "Print the whole scrollback ring; the ring splits into segments on resize, and "
                                    "without this flag only the last segment is printed (for a never-resized pane "
                                    "the two are identical)"));
      c.args.push_back(parser::flag("plain", "plain",
                                    "Replay the output through a terminal and print the resulting text: no escapes, "
                                    "wrapped lines rejoined, overwrites and cursor moves applied"));
      parser::Arg tail =
          parser::option("tail", "tail", "N", "Keep only the last N lines of the answer, the way `tail -n N` would");
      tail.reader = values::read_u64_from_1;
      c.args.push_back(std::move(tail));
    },
    [](const parser::Matches& m) {
      // Field order follows CaptureArgs: target, scrollback, plain, tail.
      return command::Capture{
          CaptureArgs{m.text("target"), m.flag("scrollback"), m.flag("plain"), m.one<std::uint64_t>("tail")}};
    },
    [](const command::Capture& cmd, const commands::Inputs& in) {
      // `in.shown()` yields only Json or Text, so this path builds a single form.
      return commands::reported(commands::capture(cmd.args, in.context, in.backend, in.warnings, in.shown()));
    }};

}  // namespace orvane::cli
