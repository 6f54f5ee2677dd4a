/*
 * Tests the screen replay, where Terminal takes terminal output bytes into a grid with scrollback
 * history and replay_segment, replay and tail_lines turn it into plain text. The Case tables are
 * grouped by area, and ReplayCase runs every case twice. One run goes through replay_segment and
 * checks the expected text. The other feeds the bytes to a Terminal one at a time and compares
 * with feeding them whole. Further tests cover segment joins, chunked cell storage under insert
 * and delete, huge grids, budgets, history length and recorded programs.
 */
#include "screen/replay.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/terminal.h"
#include "support/temp_dir.h"

namespace orvane::screen {
namespace {

using orvane_core::daemon::protocol::WinSize;

// A screen size cols by rows, the bytes written to it and the plain text the screen must read as;
// name labels the test.
struct Case {
  const char* name;
  std::uint16_t cols;
  std::uint16_t rows;
  std::string bytes;
  std::string plain;
};

// Makes gtest print only the case's name in test names and failures, never the raw control bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReplayCase : public testing::TestWithParam<Case> {};

TEST_P(ReplayCase, GivesThePlainText) {
  const Case& c = GetParam();
  EXPECT_EQ(replay_segment(c.bytes, WinSize{c.cols, c.rows, 8, 16}), c.plain);
}

// Any split of the input reads the same as the whole of it.
TEST_P(ReplayCase, ReadsTheSameFedOneByteAtATime) {
  const Case& c = GetParam();
  Terminal whole(c.cols, c.rows);
  whole.feed(c.bytes);
  Terminal bytewise(c.cols, c.rows);
  // Splitting at every byte checks that the parser keeps its state across feed calls inside escape
  // sequences and multibyte UTF-8.
  for (char b : c.bytes) bytewise.feed(std::string_view(&b, 1));
  EXPECT_EQ(bytewise.text(), whole.text());
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// On 5 columns "abcdefgh" fills a row, wraps, and the soft wrap is joined back into one line. A
// line feed alone keeps the column, so X lands under e. With autowrap off every character past the
// end overwrites the last column, giving "abcdh". A zero size acts as one by one.
const Case WRAPPING[] = {
    {"soft_wrap_joins", 5, 3, "abcdefgh", "abcdefgh"},
    {"full_row_then_crlf_joins_nothing", 5, 3, "abcde\r\nfg", "abcde\nfg"},
    {"full_row_then_lf_overwrites_next_row", 5, 3, "abcde\nX", "abcde\n    X"},
    {"wrap_runs_into_history", 3, 2, "abcdefghij", "abcdefghij"},
    {"autowrap_off_overwrites_last_column", 5, 2, "\x1b[?7labcdefgh", "abcdh"},
    {"autowrap_back_on", 5, 2, "\x1b[?7l\x1b[?7habcdefg", "abcdefg"},
    {"size_zero_is_one_by_one", 0, 0, "ab", "ab"},
    {"wrapped_row_erased_stops_joining", 5, 3, "abcdefgh\x1b[1;1H\x1b[K", "fgh"},
    {"pending_wrap_cleared_by_cr", 5, 2, "abcde\rX", "Xbcde"},
    {"backspace_from_pending_wrap", 5, 2, "abcde\bX", "abcXe"},
};
// Each case's name becomes its test's suffix, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Wrapping, ReplayCase, testing::ValuesIn(WRAPPING),
                         [](const auto& info) { return std::string(info.param.name); });

// A wide character that cannot fit in the last column wraps and leaves a blank there. Overwriting
// either half of one blanks the other half. In a one-column screen it is kept whole. Combining
// marks attach to the previous cell even while a wrap is pending, are dropped when that cell is
// overwritten, and move with it on insert and delete.
const Case WIDE_AND_COMBINING[] = {
    {"wide_takes_two_cells", 6, 2, "中x", "中x"},
    {"wide_at_last_column_wraps_first", 5, 3, "abcd中", "abcd 中"},
    {"wide_fits_exactly", 6, 3, "abcd中x", "abcd中x"},
    {"overwrite_first_half", 6, 2, "中文\rX", "X 文"},
    {"overwrite_second_half", 6, 2, "中文\x1b[2GX", " X文"},
    {"wide_in_one_column_kept", 1, 1, "中", "中"},
    {"wide_without_autowrap_takes_last_two", 5, 2, "\x1b[?7labcd中", "abc中"},
    {"combining_follows_base", 6, 2, "e\xcc\x81x", "e\xcc\x81x"},
    {"combining_while_wrap_pending", 5, 3,
     "abcde\xcc\x81"
     "f",
     "abcde\xcc\x81"
     "f"},
    {"combining_on_wide", 6, 2, "中\xcc\x81x", "中\xcc\x81x"},
    {"combining_at_row_start_stands_alone", 6, 2, "\xcc\x81x", "\xcc\x81x"},
    {"zwj_and_variation_selector", 10, 2, "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8dx",
     "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8dx"},
    {"overwrite_drops_marks", 6, 2, "e\xcc\x81\rf", "f"},
    {"insert_moves_marks", 6, 2, "e\xcc\x81x\r\x1b[@", " e\xcc\x81x"},
    {"delete_moves_marks", 6, 2, "ae\xcc\x81x\r\x1b[P", "e\xcc\x81x"},
};
INSTANTIATE_TEST_SUITE_P(WideAndCombining, ReplayCase, testing::ValuesIn(WIDE_AND_COMBINING),
                         [](const auto& info) { return std::string(info.param.name); });

// A tab that moves only over blank cells reads back as a tab. One passing over text only moves the
// cursor, and writing within a tab's span turns it into spaces. "\tb\rX" gives X, seven spaces and
// b. Default stops lie every 8 columns, so two forward stops put X after 16 spaces. With all stops
// cleared a tab goes to the last column.
const Case TABS[] = {
    {"tab_gives_one_tab", 20, 2, "a\tb", "a\tb"},
    {"tab_from_column_zero", 20, 2, "\tx", "\tx"},
    {"trailing_tab_is_kept", 20, 2, "a\t", "a\t"},
    {"tab_over_text_only_moves", 20, 2, "abcdefghij\r\tX", "abcdefghXj"},
    {"writing_inside_a_tab_dissolves_it", 20, 2, "\t\r\x1b[4CX", "    X"},
    {"writing_on_a_tab_dissolves_it", 20, 2, "\tb\rX", "X       b"},
    {"erasing_part_of_a_tab", 20, 2, "\tb\x1b[1;3H\x1b[X", "        b"},
    {"tab_at_last_column_goes_nowhere", 10, 2, "\x1b[10G\tX", "         X"},
    {"tab_to_last_column_without_stops", 10, 2, "\x1b[3g\tX", "\tX"},
    {"hts_sets_a_stop", 20, 2, "ab\x1b[3g\x1b[5G\x1bH\r\tX", "ab  X"},
    {"tbc_clears_one_stop", 20, 2, "ab\x1b[9G\x1b[g\r\tX", "ab              X"},
    {"cht_moves_by_stops", 20, 2, "\x1b[2IX", "                X"},
    {"cbt_moves_back", 20, 2, "\x1b[20G\x1b[ZX", "                X"},
    {"tab_in_wrapped_row", 10, 2, "\t\tabc", "\t\tabc"},
};
INSTANTIATE_TEST_SUITE_P(Tabs, ReplayCase, testing::ValuesIn(TABS),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions in sequences count from 1, so row 3 column 4 puts X after three spaces on the third
// line. Moves clamp at the edges. A column of 4294967297 clamps to the last column, giving nine
// spaces before X. Parameters past a limit are dropped, so the final 2 never moves the cursor.
// Clearing history drops the 1 scrolled into it. Repeat prints the previous character n more
// times.
const Case CURSOR_AND_ERASE[] = {
    {"cup_and_home", 10, 5, "\x1b[3;4HX\x1b[HY", "Y\n\n   X"},
    {"cup_f_form", 10, 5, "\x1b[2;2fX", " X"},
    {"cuu_cud_cuf_cub", 10, 5, "abc\x1b[2DX\x1b[2BY\x1b[1AZ\x1b[3CW", "aXc\n   Z   W\n  Y"},
    {"cha_hpa_hpr", 10, 2, "\x1b[5GX\x1b[2`Y\x1b[3aZ", " Y  XZ"},
    {"vpa_vpr", 10, 5, "\x1b[3dX\x1b[e\rY", "X\nY"},
    {"cnl_cpl", 10, 5, "ab\x1b[2Ec\x1b[Fd", "ab\nd\nc"},
    {"moves_stop_at_edges", 5, 3, "\x1b[9A\x1b[9DX\x1b[9B\x1b[9CY", "X\n\n    Y"},
    {"huge_parameters_clamp", 10, 3, "\x1b[99999999999;4294967297HX\x1b[HY", "Y\n\n         X"},
    {"too_many_parameters", 10, 3, "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;2HX", "X"},
    {"save_restore_esc", 10, 3,
     "ab\x1b"
     "7\r\nxy\x1b"
     "8Z",
     "abZ\nxy"},
    {"save_restore_csi", 10, 3, "ab\x1b[s\r\nxy\x1b[uZ", "abZ\nxy"},
    {"el_right", 10, 2, "abcdef\x1b[3D\x1b[K", "abc"},
    {"el_left", 10, 2, "abcdef\x1b[3D\x1b[1K", "    ef"},
    {"el_all", 10, 2, "abcdef\x1b[2K", ""},
    {"ech", 10, 2, "abcdef\r\x1b[2X", "  cdef"},
    {"ech_past_the_end", 10, 2, "abcdef\x1b[3G\x1b[99X", "ab"},
    {"ich", 10, 2, "abcdef\r\x1b[2@", "  abcdef"},
    {"ich_pushes_off_the_end", 6, 2, "abcdef\r\x1b[2@", "  abcd"},
    {"ich_splits_wide_at_the_end", 6, 2, "abcd中\r\x1b[1@", " abcd"},
    {"dch", 10, 2, "abcdef\r\x1b[2P", "cdef"},
    {"dch_splits_wide", 10, 2, "a中b\x1b[3G\x1b[P", "a b"},
    {"ed_below", 10, 3, "a\r\nbcd\r\nc\x1b[2;2H\x1b[J", "a\nb"},
    {"ed_above", 10, 3, "a\r\nbcd\r\nc\x1b[2;2H\x1b[1J", "  d\nc"},
    {"ed_all", 10, 3, "abc\r\ndef\x1b[2J", ""},
    {"ed_history", 10, 3, "1\r\n2\r\n3\r\n4\x1b[3J", "2\n3\n4"},
    {"ris", 10, 3,
     "abc\r\nd\x1b"
     "cX",
     "X"},
    {"rep", 10, 2, "ab\x1b[3b", "abbbb"},
    {"rep_wraps", 4, 2, "a\x1b[5b", "aaaaaa"},
    {"rep_without_autowrap", 4, 2, "\x1b[?7la\x1b[65535b", "aaaa"},
};
INSTANTIATE_TEST_SUITE_P(CursorAndErase, ReplayCase, testing::ValuesIn(CURSOR_AND_ERASE),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines leaving the top of the whole screen go to history and stay in the text. Lines leaving a
// region that starts below the top are lost, so "a" vanishes. A region whose top lies below its
// bottom is ignored.
const Case SCROLLING[] = {
    {"lines_scroll_into_history", 10, 2, "1\r\n2\r\n3\r\n4", "1\n2\n3\n4"},
    {"region_inside_keeps_no_history", 10, 4, "\x1b[2;3r\x1b[1;1Htop\x1b[4;1Hbot\x1b[2;1Ha\r\nb\r\nc",
     "top\nb\nc\nbot"},
    {"region_at_top_feeds_history", 10, 3, "\x1b[1;2r\x1b[3;1Hstatus\x1b[1;1H1\r\n2\r\n3", "1\n2\n3\nstatus"},
    {"invalid_region_ignored", 10, 3, "\x1b[3;2r\x1b[3;1H1\r\n2", "1\n2"},
    {"il", 10, 4, "a\r\nb\r\nc\x1b[2;1H\x1b[L", "a\n\nb\nc"},
    {"dl_keeps_no_history", 10, 3, "a\r\nb\r\nc\x1b[1;1H\x1b[M", "b\nc"},
    {"su_feeds_history", 10, 3, "a\r\nb\x1b[S\x1b[1;1HX", "a\nX"},
    {"sd", 10, 3, "a\x1b[T\x1b[HX", "X\na"},
    {"ri_at_top_scrolls_down", 10, 3, "a\x1bMX", " X\na"},
    {"ind_and_nel", 10, 3,
     "a\x1b"
     "Db\x1b"
     "Ec",
     "a\n b\nc"},
    {"lf_vt_ff_keep_the_column", 10, 4, "a\nb\vc\fd", "a\n b\n  c\n   d"},
};
INSTANTIATE_TEST_SUITE_P(Scrolling, ReplayCase, testing::ValuesIn(SCROLLING),
                         [](const auto& info) { return std::string(info.param.name); });

// An alternate screen active at the end is read alone; "alt" starts in column 4 because entering
// keeps the cursor. Nothing scrolled there reaches history. Mode 47 keeps its content between
// visits, 1047 clears on leaving and 1049 clears on entering.
const Case ALTERNATE_SCREEN[] = {
    {"active_alternate_read_alone", 10, 3, "main\x1b[?1049halt", "    alt"},
    {"leaving_restores_cursor", 10, 3, "main\x1b[?1049halt\x1b[?1049lX", "mainX"},
    {"no_history_from_alternate", 10, 2, "m\x1b[?1049h1\r\n2\r\n3\r\n4\x1b[?1049l", "m"},
    {"mode_47_keeps_its_content", 10, 2, "\x1b[?47ha\x1b[?47l\x1b[?47h", "a"},
    {"mode_1047_clears_on_leaving", 10, 2, "\x1b[?1047ha\x1b[?1047l\x1b[?1047h", ""},
    {"mode_1048_saves_cursor", 10, 2, "ab\x1b[?1048h\r\nc\x1b[?1048lX", "abX\nc"},
    {"1049_clears_on_entering", 10, 2, "\x1b[?47ha\x1b[?47l\x1b[?1049h", ""},
};
INSTANTIATE_TEST_SUITE_P(AlternateScreen, ReplayCase, testing::ValuesIn(ALTERNATE_SCREEN),
                         [](const auto& info) { return std::string(info.param.name); });

// Each malformed byte or cut sequence reads as one U+FFFD, so an encoded surrogate gives three. A
// raw 0x9b is malformed text, while its two-byte UTF-8 form acts as a control. Strings such as OSC
// and DCS print nothing, and an escape inside one starts a new sequence. A carriage return inside
// CSI is carried out and the sequence goes on, so 2C moves from column 0 and gives "abX".
const Case PARSING[] = {
    {"malformed_byte", 10, 2,
     "a\xff"
     "b",
     "a\xef\xbf\xbd"
     "b"},
    {"truncated_sequence_then_ascii", 10, 2,
     "\xe2\x82"
     "a",
     "\xef\xbf\xbd"
     "a"},
    {"truncated_sequence_at_the_end", 10, 2, "a\xe2\x82", "a\xef\xbf\xbd"},
    {"surrogate_encoding", 10, 2, "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"raw_c1_byte_is_malformed", 10, 2,
     "\x9b"
     "1m",
     "\xef\xbf\xbd"
     "1m"},
    {"encoded_c1_csi", 10, 2,
     "\xc2\x9b"
     "31mX",
     "X"},
    {"encoded_c1_osc", 10, 2,
     "\xc2\x9d"
     "0;t\xc2\x9cX",
     "X"},
    {"sgr_ignored", 10, 2, "\x1b[1;38;5;196mred\x1b[0m \x1b[38:2::1:2:3mx", "red x"},
    {"osc_bel", 10, 2,
     "a\x1b]0;title\x07"
     "b",
     "ab"},
    {"osc_st", 10, 2, "a\x1b]8;;http://x\x1b\\b", "ab"},
    {"osc_utf8_is_not_ended_by_continuation", 10, 2, "\x1b]0;\xc5\x9c\x07z", "z"},
    {"dcs", 10, 2, "\x1bPq#0;1;2\x1b\\x", "x"},
    {"apc_pm_sos", 10, 2, "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\d", "d"},
    {"esc_inside_string_starts_a_sequence", 10, 2, "\x1b]0;t\x1b[2Cx", "  x"},
    {"can_aborts", 10, 2, "\x1b[31\x18X", "X"},
    {"charset_designation", 10, 2, "\x1b(0lqk\x1b(B", "lqk"},
    {"modes_and_reports", 10, 2, "\x1b[?25l\x1b[6n\x1b[c\x1b[>c\x1b[4hX\x1b[!p\x1b[2 q", "X"},
    {"control_inside_csi_runs", 10, 2, "ab\x1b[\r2CX", "abX"},
    {"bel_and_del_ignored", 10, 2,
     "a\x07\x7f"
     "b",
     "ab"},
    {"unfinished_sequence_at_the_end", 10, 2, "ab\x1b[3", "ab"},
};
INSTANTIATE_TEST_SUITE_P(Parsing, ReplayCase, testing::ValuesIn(PARSING),
                         [](const auto& info) { return std::string(info.param.name); });

// Blank and white-space-only lines go only at the start and end, inner blank lines stay, and
// spaces end a line only where text follows.
const Case TRIMMING[] = {
    {"blank_lines_trimmed_at_both_ends_only", 10, 8, "\r\n\r\n  x  \r\n\r\n  y\r\n\r\n", "  x\n\n  y"},
    {"white_space_only_lines_trimmed", 10, 4, "\u3000\r\n x\r\n\t", " x"},
    {"cleared_screen_is_empty", 10, 3, "abc\x1b[H\x1b[2J", ""},
    {"nothing_is_empty", 10, 3, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Trimming, ReplayCase, testing::ValuesIn(TRIMMING),
                         [](const auto& info) { return std::string(info.param.name); });

// Each segment is replayed on a fresh Terminal at its own size, so the first segment's alternate
// screen and disabled autowrap do not reach the last. Non-empty texts are joined by line feeds,
// and a segment whose text is empty adds no line. The first case yields only "two three" because
// the first segment ends on an empty alternate screen.
TEST(Replay, EachSegmentStartsAfreshAndBlankOnesAddNothing) {
  const std::string first = "one\x1b[?1049h\x1b[?7l";
  const std::string blank = "\x1b[2J\r\n  \r\n";
  const std::string last = "two three";
  const Segment segments[] = {
      {first, WinSize{10, 2, 8, 16}},
      {blank, WinSize{5, 5, 8, 16}},
      {last, WinSize{4, 2, 8, 16}},
  };
  // The first ends on an empty alternate screen; the last wraps again.
  EXPECT_EQ(replay(segments), "two three");
  const Segment shown[] = {{"one", WinSize{10, 2, 0, 0}}, {blank, WinSize{0, 0, 0, 0}}, {last, WinSize{4, 2, 0, 0}}};
  EXPECT_EQ(replay(shown), "one\ntwo three");
  EXPECT_EQ(replay(std::span<const Segment>{}), "");
}

// Inserting and deleting characters moves a row's cells in place, across
// the chunks they are stored in: by less than a chunk, by whole chunks, by
// more; into chunks that hold nothing yet, and out of chunks then left
// empty. A row of letters with gaps, edited in turn, must read as the same
// edits of a string do.
TEST(Replay, InsertAndDeleteMoveCellsAcrossChunks) {
  // Three hundred columns span several chunks; the 64 characters drawn at column 192 are one whole
  // chunk. The edits shift by less than one, by exactly one and by more. An edit of 299 at column
  // 10 has only 290 cells of room.
  constexpr std::uint32_t cols = 300;
  std::string row(cols, ' ');
  std::string drawn;
  // Writes text at a column in the byte stream and makes the same change to row, the string model
  // the screen is checked against.
  auto draw = [&](std::uint32_t col, const std::string& text) {
    drawn += "\x1b[1;" + std::to_string(col + 1) + "H" + text;
    row.replace(col, text.size(), text);
  };
  draw(0, "abcdefghij");
  draw(62, "KLMNO");
  draw(192, repeat("0123456789abcdef", 4));  // one whole chunk
  draw(299, "Z");
  struct Edit {
    std::uint32_t at;
    std::uint32_t n;
    bool insert;
  };
  const Edit edits[] = {{0, 1, true},     {5, 3, false},   {60, 64, true},  {0, 65, false},  {130, 63, true},
                        {2, 130, true},   {1, 200, false}, {64, 64, false}, {10, 299, true}, {0, 7, true},
                        {250, 60, false}, {3, 1, false},   {299, 1, true},  {0, 300, false}};
  std::string bytes = drawn;
  for (const Edit& e : edits) {
    bytes += "\x1b[1;" + std::to_string(e.at + 1) + "H\x1b[" + std::to_string(e.n) + (e.insert ? "@" : "P");
    // The count is clamped to the cells from the cursor to the end, as the terminal does. An
    // insert pushes cells off the end, and a delete pulls blanks in there.
    const std::uint32_t n = std::min(e.n, cols - e.at);
    if (e.insert) {
      row = row.substr(0, e.at) + std::string(n, ' ') + row.substr(e.at, cols - e.at - n);
    } else {
      row = row.substr(0, e.at) + row.substr(e.at + n) + std::string(n, ' ');
    }
    // Trailing blanks are trimmed. An all-blank row gives "", since npos + 1 wraps to 0.
    const std::string shown = row.substr(0, row.find_last_not_of(' ') + 1);
    EXPECT_EQ(replay_segment(bytes, WinSize{cols, 2, 8, 16}), shown)
        << "after " << (e.insert ? "ICH " : "DCH ") << e.n << " at " << e.at;
  }
}

// What those edits hold follows what the row shows: a character pushed along
// a vast row leaves no empty chunks behind it.
TEST(Replay, EditsHoldOnlyWhatTheRowShows) {
  // Ledger counts what the Terminal holds. 1000 inserts of 65 carry x to column 65000 and 500
  // deletes of 130 bring it back, and the held amount never rises above one chunk.
  Ledger ledger;
  Terminal terminal(65535, 1, ledger);
  terminal.feed("x");
  const std::size_t one_chunk = ledger.held();
  terminal.feed("\r" + repeat("\x1b[65@", 1000));
  EXPECT_EQ(ledger.held(), one_chunk);
  terminal.feed("\r" + repeat("\x1b[130P", 500));
  EXPECT_EQ(ledger.held(), one_chunk);
  EXPECT_EQ(terminal.text(), "x");
}

TEST(Replay, HugeGridCostsWhatIsWritten) {
  const std::string out = replay_segment("\x1b[65535;65535HX\x1b[HY", WinSize{65535, 65535, 8, 16});
  // Y, 65534 line feeds down to the last row, 65534 spaces and X. The cost follows what was
  // written, not the 65535 × 65535 cells.
  ASSERT_EQ(out.size(), 1 + 65534 + 65534 + 1);
  EXPECT_EQ(out.substr(0, 2), "Y\n");
  EXPECT_EQ(out.substr(out.size() - 2), " X");
  // Lines scroll through a huge screen without walking it.
  const std::string lines = replay_segment(repeat("l\r\n", 70'000) + "end", WinSize{65535, 65535, 8, 16});
  EXPECT_TRUE(lines == repeat("l\n", 70'000) + "end");
  // So do reverse index and scroll down at its top.
  EXPECT_EQ(replay_segment("a\r\x1bM\x1b[T"
                           "b",
                           WinSize{65535, 65535, 8, 16}),
            "b\n\na");
  EXPECT_EQ(replay_segment("\x1b[65535;1Hlow\x1b[H" + repeat("\x1bM", 70'000) + "top", WinSize{65535, 65535, 8, 16}),
            "top");
  // A scroll region, erases and screen switches skip the rows never written.
  const std::string region = "\x1b[2;65535r\x1b[1;1Hkeep\x1b[3;1Hx\x1b[65535;1Hy";
  EXPECT_TRUE(replay_segment(region + "\n", WinSize{65535, 65535, 8, 16}) ==
              "keep\nx" + std::string(65532, '\n') + "y");
  EXPECT_EQ(replay_segment(region + repeat("\n", 70'000), WinSize{65535, 65535, 8, 16}), "keep");
  EXPECT_EQ(replay_segment(region + "\x1b[2;1H" + repeat("\x1bM", 70'000), WinSize{65535, 65535, 8, 16}), "keep");
  // 20,000 rounds of erases and screen switches must cost only the rows ever written.
  EXPECT_EQ(replay_segment("\x1b[9;1Hx" + repeat("\x1b[J\x1b[1J\x1b[?1049h\x1b[?1049l", 20'000) + "\x1b[Hz",
                           WinSize{65535, 65535, 8, 16}),
            "z");
}

// A repeat draws a row's stretch at a time; it must leave what printing the
// character that many times leaves, wraps, overwrites and cursor included.
TEST(Replay, RepeatDrawsWhatPrintingDoes) {
  struct RepeatCase {
    const char* name;
    std::uint16_t cols;
    std::uint16_t rows;
    std::string before;
    std::string character;
    std::uint32_t count;
  };
  const RepeatCase cases[] = {
      {"within a row", 10, 3, "ab", "c", 4},
      {"to the last column", 10, 3, "ab", "c", 7},
      {"wrapping and scrolling", 4, 2, "a", "b", 13},
      {"autowrap off", 5, 2, "\x1b[?7lab", "c", 9},
      {"over wide characters, a tab and marks", 8, 2, "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;6He\xcc\x81\t\x1b[1;2H", "x", 5},
      {"wide from an even column", 6, 3, "", "\xe4\xb8\xad", 7},
      {"wide from an odd column", 7, 3, "a", "\xe4\xb8\xad", 7},
      {"wide in the last column", 5, 3, "abcd", "\xe4\xb8\xad", 2},
      {"wide with autowrap off", 5, 2, "\x1b[?7la", "\xe4\xb8\xad", 6},
      {"wide on one column", 1, 3, "", "\xe4\xb8\xad", 3},
  };
  for (const RepeatCase& c : cases) {
    Terminal repeated(c.cols, c.rows);
    // The repeat sequence prints the previous character count more times, so the run with it is
    // compared with count + 1 printed characters. The final "|" shows where each left the cursor.
    repeated.feed(c.before + c.character + "\x1b[" + std::to_string(c.count) + "b" + "|");
    Terminal printed(c.cols, c.rows);
    printed.feed(c.before + repeat(c.character, c.count + 1) + "|");
    EXPECT_EQ(repeated.text(), printed.text()) << c.name;
  }
}

// Past any bound of its budget a replay fails, whatever the bytes: the text
// is never cut short.
TEST(Replay, StopsAtItsBudget) {
  // Each case lowers one bound: cell memory, work, or the bytes of text. The text error names 64
  // MiB whatever bound was set.
  const WinSize vast{65535, 65535, 8, 16};
  // Column 65535 reached by a move: 65,534 spaces then x.
  const std::string far_x = "\x1b[65535Gx";  // 65,535 bytes of text
  struct BudgetCase {
    const char* name;
    Budget budget;
    std::vector<std::pair<std::string, WinSize>> segments;
    std::string error;  // empty: the text fits
  };
  const std::string rep = "x\x1b[65535b";
  // Two far lines and their line feed make 2 × 65535 + 1 bytes, exactly the bound of "text exactly
  // at the bound"; a bound one lower fails.
  const std::string two_far = far_x + "\r\n" + far_x;
  const BudgetCase cases[] = {
      {"cells past memory",
       {1 << 20, 1ull << 32, 64 << 20},
       {{repeat(rep + "\r\n", 5), vast}},
       "the screen it draws would hold more than 1 MiB of cells"},
      {"repeats past work",
       {64 << 20, 1 << 20, 64 << 20},
       {{repeat(rep + "\x1b[H", 20), vast}},
       "the screen it draws takes more work than a capture may spend"},
      {"inserts on a full row past work",
       {64 << 20, 1 << 20, 64 << 20},
       {{"x\x1b[65534b\r" + repeat("\x1b[@x\r", 20), WinSize{65535, 1, 8, 16}}},
       "the screen it draws takes more work than a capture may spend"},
      {"deletes on a full row past work",
       {64 << 20, 1 << 20, 64 << 20},
       {{"x\x1b[65534b\r" + repeat("\x1b[P", 20), WinSize{65535, 1, 8, 16}}},
       "the screen it draws takes more work than a capture may spend"},
      {"tabs across a screen without stops past work",
       {64 << 20, 1 << 20, 64 << 20},
       {{"\x1b[3g" + repeat("\r\t", 20), vast}},
       "the screen it draws takes more work than a capture may spend"},
      {"vast screens within work",
       {64 << 20, 1 << 20, 64 << 20},
       std::vector<std::pair<std::string, WinSize>>(100, {"x", vast}),
       ""},
      {"text exactly at the bound", {64 << 20, 1ull << 32, 2 * 65535 + 1}, {{two_far, vast}}, ""},
      {"text a byte over",
       {64 << 20, 1ull << 32, 2 * 65535},
       {{two_far, vast}},
       "the output would be longer than 64 MiB"},
      {"over across segments",
       {64 << 20, 1ull << 32, 65535 + 65534},
       {{far_x, vast}, {far_x, vast}},
       "the output would be longer than 64 MiB"},
      {"blank lines past the last text do not count",
       {64 << 20, 1ull << 32, 1},
       {{"a\r\n" + repeat(" \x1b[65535b\r\n", 4), vast}},
       ""},
      {"nor blank lines before the first", {64 << 20, 1ull << 32, 1}, {{repeat(" \x1b[65535b\r\n", 4) + "a", vast}}, ""},
      {"text after blank lines past the bound",
       {64 << 20, 1ull << 32, 65535},
       {{"a\r\n" + repeat(" \x1b[65535b\r\n", 4) + "b", vast}},
       "the output would be longer than 64 MiB"},
      {"a line's own leading blanks count",
       {64 << 20, 1ull << 32, 65535},
       {{" \x1b[65535bb", vast}},
       "the output would be longer than 64 MiB"},
  };
  for (const BudgetCase& c : cases) {
    std::vector<Segment> segments;
    for (const auto& [bytes, size] : c.segments) segments.push_back({bytes, size});
    auto text = replay(segments, c.budget);
    if (c.error.empty()) {
      ASSERT_TRUE(text) << c.name << ": " << text.error().to_string();
      // A budget that is met must leave the text exactly as the unbounded replay gives it.
      EXPECT_EQ(*text, replay(segments).value()) << c.name;
    } else {
      ASSERT_FALSE(text) << c.name;
      EXPECT_EQ(text.error().to_string(), c.error) << c.name;
    }
  }
}

TEST(Replay, HistoryKeepsTheNewestRows) {
  // 10,501 lines on a 2-row screen: 2 on it, 10,000 in history, the oldest 499 gone.
  const std::string text = replay_segment(repeat("x\r\n", 10'500) + "end", WinSize{10, 2, 8, 16});
  // 10,501 rows on a 2-row screen: 2 on screen and 10,000 in history, so 499 are lost. EXPECT_TRUE
  // keeps a failure from printing the huge strings.
  EXPECT_TRUE(text == repeat("x\n", 10'001) + "end") << text.size();
  const std::string wrapped = replay_segment(repeat("y", 5 * 10'100), WinSize{5, 2, 8, 16});
  // 10,100 wrapped rows of five y: the newest 10,002 remain, joined without line feeds.
  EXPECT_TRUE(wrapped == repeat("y", 5 * 10'002)) << wrapped.size();
}

struct TailCase {
  std::string text;
  std::uint64_t lines;
  std::string kept;
};

TEST(TailLines, KeepsTheLastLines) {
  const TailCase cases[] = {
      {"1\n2\n3\n4\n5\n", 2, "4\n5\n"},
      {"1\n2\n3\n4\n5\n", 10, "1\n2\n3\n4\n5\n"},
      {"1\n2\n3\n4\n5", 2, "4\n5"},
      {"1\n2\n3", 3, "1\n2\n3"},
      {"1\n2\n3", 1, "3"},
      {"", 3, ""},
      {"\n", 1, "\n"},
      {"a\n\n", 1, "\n"},
      {"a\r\nb\rc\n", 1, "b\rc\n"},
  };
  for (const TailCase& c : cases) {
    // Lines end at "\n" only, so "\r" stays inside a line. A last line without a line feed still
    // counts, and "a\n\n" keeps its final empty line.
    EXPECT_EQ(tail_lines(c.text, c.lines), c.kept) << c.text << " / " << c.lines;
  }
}

// Output of real programs recorded at 120 x 30, each beside the text a person
// saw on that screen.
TEST(Replay, RecordedProgramsShowWhatAPersonSaw) {
  const std::filesystem::path dir = std::filesystem::path(ORVANE_SOURCE_DIR) / "cli/tests/screen/data";
  for (const char* name : {"ls_color", "progress_bar", "long_line", "full_screen"}) {
    const std::string bytes = orvane_core::testing::read_file(dir / (std::string(name) + ".bytes"));
    const std::string seen = orvane_core::testing::read_file(dir / (std::string(name) + ".txt"));
    // Guards against an empty capture, which would match an empty expected text and pass
    // unnoticed.
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(replay_segment(bytes, orvane_core::daemon::protocol::WinSize{120, 30, 8, 16}), seen) << name;
  }
}

}  // namespace
}  // namespace orvane::screen
