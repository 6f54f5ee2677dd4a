// The capture command over a backend whose replay the test sets.

#include "commands/capture.h"

#include <gtest/gtest.h>

#include "commands/fake_backend.h"

namespace orvane::commands {
namespace {

using orvane_core::daemon::protocol::WinSize;
using screen::Segment;

// Builds a Segment with a default WinSize, so a test spells out the size only when it matters to
// the replay.
Segment segment(std::string_view bytes, WinSize size = {120, 30, 8, 16}) { return Segment{bytes, size}; }

// Uses the same default size, but with owned bytes, in the pair form that FakeBackend::segments
// holds for a scripted replay.
std::pair<std::string, WinSize> held(std::string bytes, WinSize size = {120, 30, 8, 16}) {
  return {std::move(bytes), size};
}

// The parameters come in target, plain, tail, scrollback order so most calls can stop after the
// target. CaptureArgs takes scrollback second, so keep the two orders apart when changing either.
cli::CaptureArgs args(std::optional<std::string> target, bool plain = false, std::optional<std::uint64_t> tail = {},
                      bool scrollback = false) {
  return cli::CaptureArgs{std::move(target), scrollback, plain, tail};
}

TEST(CaptureText, RawJoinsTheSegmentsBeforeDecoding) {
  // "é" cut between two segments stays one character; a lone byte does not.
  const std::vector<Segment> segments = {segment("caf\xc3"), segment("\xa9 \x1b[1mok\x1b[0m\xff\r\n")};
  // Raw mode passes escape sequences and CRLF through unchanged. The split two-byte sequence
  // rejoins because the segments are concatenated first, and the lone 0xff byte becomes three
  // output bytes.
  EXPECT_EQ(capture_text(segments, false), "caf\xc3\xa9 \x1b[1mok\x1b[0m\xef\xbf\xbd\r\n");
  // No segments give an empty string, not an error.
  EXPECT_EQ(capture_text(std::span<const Segment>{}, false), "");
}

// The print bound holds for the raw path too, before decoding and after it:
// an invalid byte turns into three.
TEST(CaptureText, RawTextPastTheBudgetFails) {
  // With this budget eight bytes of output pass and a ninth fails, as the cases below show, though
  // the error text names 64 MiB.
  const screen::Budget budget{1 << 20, 1 << 20, 8};
  const std::vector<Segment> two = {segment("abcd"), segment("efgh")};
  // Two four-byte segments add up to exactly eight, so the bound is inclusive.
  EXPECT_EQ(capture_text(two, false, budget), "abcdefgh");
  // "abcdefghi" is nine bytes before decoding. "ab" plus three 0xff bytes is five bytes raw but 2
  // + 3 × 3 = 11 after decoding, so it fails only on the decoded count.
  for (const char* bytes : {"abcdefghi", "ab\xff\xff\xff"}) {
    const Segment one = segment(bytes);
    auto text = capture_text({&one, 1}, false, budget);
    ASSERT_FALSE(text) << bytes;
    EXPECT_EQ(text.error().to_string(), "the output would be longer than 64 MiB");
  }
}

TEST(CaptureText, PlainReplaysEachSegmentAtItsSize) {
  const std::vector<Segment> segments = {segment("abcdefgh", {4, 2, 8, 16}), segment("\x1b[2J"),
                                         segment("x\x1b[31my\x1b[0m\r\n\r\n", {0, 0, 0, 0})};
  // Plain mode drops the colour escapes and trailing blank lines, and a segment with an all-zero
  // size still yields its text.
  EXPECT_EQ(capture_text(segments, true), "abcdefgh\nxy");
}

// The JSON form is bounded as printed, escapes included; only the form
// asked for is built.
TEST(CaptureReport, TheJsonBoundCountsEscapedBytes) {
  const std::string text = "a\x01\"\n";
  auto json = capture_report(7, text, 4, Shown::Json);
  ASSERT_TRUE(json) << json.error().to_string();
  EXPECT_EQ(json->json_text, R"({"pane":7,"text":"a\u0001\"\n","bytes":4})");
  EXPECT_EQ(json->text, "");
  auto plain = capture_report(7, text, 4, Shown::Text);
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(plain->text, text);
  EXPECT_TRUE(plain->json_text.empty() && plain->json.is_null());
  // Eleven mebibytes of control characters print as 66 once escaped.
  auto over = capture_report(7, std::string(std::size_t{11} << 20, '\x01'), 4, Shown::Json);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "the output would be longer than 64 MiB");
}

TEST(CaptureCommand, AReplayPastTheBudgetFailsNamingThePane) {
  testing::FakeBackend backend;
  // Each row is eleven bytes that draw a run of 65535 cells. So 300 rows, about 3.2 KiB of input,
  // would fill far past the limit: the check runs on the drawn screen, not on the input size.
  std::string rows;  // 300 rows of 65535 cells: about 78 MiB of them, from 3 KiB
  for (int i = 0; i < 300; ++i) rows += "x\x1b[65535b\r\n";
  // The large size lets each row keep its full run of cells.
  backend.segments = {held(rows, {65535, 65535, 8, 16})};
  orvane::testing::CollectedWarnings warnings;
  auto report = capture(args(std::string("%7"), true), address::Context{}, backend, warnings, Shown::Text);
  ASSERT_FALSE(report);
  // The failure is prefixed with the pane as it was typed.
  EXPECT_EQ(report.error().to_string(), "capturing pane %7: the screen it draws would hold more than 64 MiB of cells");
}

TEST(CaptureCommand, ReportsTextPaneAndBytes) {
  testing::FakeBackend backend;
  backend.segments = {held("one\r\n"), held("two\r\nthree\r\n")};
  orvane::testing::CollectedWarnings warnings;
  // A tail of 2 keeps the last two lines of the joined replay, dropping "one". The backend sees
  // pane 7 with scrollback true.
  auto report = capture(args(std::string("%7"), false, 2, true), address::Context{}, backend, warnings, Shown::Text);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, "two\r\nthree\r\n");
  EXPECT_EQ(backend.captures, (std::vector<std::pair<std::uint64_t, bool>>{{7, true}}));
  auto json = capture(args(std::string("%7"), false, 2, true), address::Context{}, backend, warnings, Shown::Json);
  ASSERT_TRUE(json) << json.error().to_string();
  // bytes is 17, the length of every replayed byte including the dropped "one\r\n" (5 + 12), not
  // the length of the printed tail.
  EXPECT_EQ(json->json_text, R"({"pane":7,"text":"two\r\nthree\r\n","bytes":17})");
}

TEST(CaptureCommand, DefaultsToTheCallingPane) {
  testing::FakeBackend backend;
  backend.segments = {held("\x1b[1mhi\x1b[0m")};
  address::Context context;
  // With no target the pane comes from env_pane, and scrollback defaults to false, as the recorded
  // capture shows.
  context.env_pane = "%3";
  orvane::testing::CollectedWarnings warnings;
  auto report = capture(args(std::nullopt, true), context, backend, warnings, Shown::Text);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, "hi");
  EXPECT_EQ(backend.captures, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}}));

  auto outside = capture(args(std::nullopt), address::Context{}, backend, warnings, Shown::Text);
  ASSERT_FALSE(outside);
  // Outside a shell, with no target, there is nothing to default to.
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  auto bad = capture(args(std::string("7x")), address::Context{}, backend, warnings, Shown::Text);
  EXPECT_FALSE(bad);
  // There is still one capture: neither the missing target nor the malformed "7x" reached the
  // backend.
  EXPECT_EQ(backend.captures.size(), 1u);
}

TEST(CaptureCommand, SaysWhenTheBytesItReplayedLeftTheScreenBlank) {
  orvane::testing::CollectedWarnings warnings;
  orvane::testing::FakeBackend backend;
  backend.segments = {held("shown\r\n")};
  ASSERT_TRUE(capture(args(std::string("%4"), true), address::Context{}, backend, warnings, Shown::Text));
  // A replay that leaves text on the screen produces no warning.
  EXPECT_TRUE(warnings.lines.empty());

  backend.segments = {held("text\x1b[2J")};
  auto blank = capture(args(std::string("%4"), true), address::Context{}, backend, warnings, Shown::Text);
  ASSERT_TRUE(blank) << blank.error().to_string();
  EXPECT_EQ(blank->text, "");
  // "text\x1b[2J" is eight bytes that end by clearing the screen, so the result is empty and the
  // warning carries pane 4 and 8 bytes.
  EXPECT_EQ(warnings.lines, std::vector<std::string>{*blank_capture_warning(4, 8, "")});
}

TEST(CaptureCommand, WarnsOnlyWhenBytesDriveABlankGrid) {
  // There is no warning for zero bytes or for non-empty text; only replayed bytes that leave empty
  // text get one.
  EXPECT_EQ(blank_capture_warning(4, 0, ""), std::nullopt);
  EXPECT_EQ(blank_capture_warning(4, 12, "x"), std::nullopt);
  EXPECT_EQ(blank_capture_warning(4, 12, ""),
            "capture %4: 12 bytes replayed and the grid they drive is blank — this empty result is the pane's "
            "screen, not a capture that came back short");
}

}  // namespace
}  // namespace orvane::commands
