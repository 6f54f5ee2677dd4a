/*
 * Tests a UTF-8 decoder and the text helpers built on it. decode reads one step at an offset,
 * giving a code point, the bytes it took and whether it was well formed. An ill-formed sequence is
 * split into maximal subparts: the longest valid prefix of a sequence is one step, and each other
 * bad byte is its own step, each standing for one U+FFFD. The same splitting is expected of
 * is_valid_utf8, to_utf8_lossy, trimming and display_width, and append_utf8 and is_white_space are
 * checked over every code point.
 */
#include "orvane_core/base/unicode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::base::unicode {
namespace {

// The fields of one decode result, kept so a whole run can be compared in one step.
struct Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// Walks the input by each step's length. This ends only because every step before the end takes at
// least one byte.
std::vector<Step> decode_all(std::string_view bytes) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    steps.push_back({d.code_point, d.length, d.valid});
    i += d.length;
  }
  return steps;
}

// The code point every ill-formed step must report.
constexpr char32_t R = REPLACEMENT;

TEST(Unicode, DecodesWellFormedAndSplitsIllFormedIntoMaximalSubparts) {
  struct Case {
    std::string bytes;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a", {{'a', 1, true}}},
      {"\x7F", {{0x7F, 1, true}}},
      {"\xC2\x80", {{0x80, 2, true}}},
      {"\xDF\xBF", {{0x7FF, 2, true}}},
      {"\xE0\xA0\x80", {{0x800, 3, true}}},
      {"\xED\x9F\xBF", {{0xD7FF, 3, true}}},
      {"\xEE\x80\x80", {{0xE000, 3, true}}},
      {"\xEF\xBF\xBF", {{0xFFFF, 3, true}}},
      {"\xF0\x90\x80\x80", {{0x10000, 4, true}}},
      {"\xF0\x9F\x98\x80", {{0x1F600, 4, true}}},
      {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}},
      // Truncated: the valid prefix is one subpart.
      {"\xF0\x9F\x98", {{R, 3, false}}},
      {"\xE2\x82", {{R, 2, false}}},
      {"\xE2\x82z", {{R, 2, false}, {'z', 1, true}}},
      // Overlongs: the lead byte can never start a shortest form.
      {"\xC0\xAF", {{R, 1, false}, {R, 1, false}}},
      {"\xC1\xBF", {{R, 1, false}, {R, 1, false}}},
      {"\xE0\x80\xAF", {{R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"\xF0\x80\x80\xAF", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}},
      // Surrogates and values past U+10FFFF.
      {"\xED\xA0\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"\xF4\x90\x80\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"\xF5\x80", {{R, 1, false}, {R, 1, false}}},
      {"\xFF", {{R, 1, false}}},
      // A lone continuation byte, and a lead byte cut off by another lead.
      {"\x80", {{R, 1, false}}},
      {"\xE2\xF0\x9F\x98\x80", {{R, 1, false}, {0x1F600, 4, true}}},
      {"\xF1\x80\x80\xE1\x80\xC2", {{R, 3, false}, {R, 2, false}, {R, 1, false}}},
  };
  // The byte string is printed in each failure message, so a failing case can be told apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const auto steps = decode_all(c.bytes);
    ASSERT_EQ(steps.size(), c.steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].code_point, c.steps[i].code_point) << "step " << i;
      EXPECT_EQ(steps[i].length, c.steps[i].length) << "step " << i;
      EXPECT_EQ(steps[i].valid, c.steps[i].valid) << "step " << i;
    }
    // A string is valid exactly when every expected step is valid.
    bool all_valid = true;
    for (const auto& s : c.steps) all_valid = all_valid && s.valid;
    EXPECT_EQ(is_valid_utf8(c.bytes), all_valid);
  }
}

// At the end of the input, decode reports an invalid step of length 0, which is how decode_all's
// loop can stop.
TEST(Unicode, DecodeAtTheEndTakesNothing) {
  const Decoded d = decode("ab", 2);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.length, 0u);
}

// Runs over every code point up to U+10FFFF. Encoding must round-trip through decode, except for
// surrogates.
TEST(Unicode, EveryScalarValueRoundTripsAndSurrogatesAreRefused) {
  std::string text;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    text.clear();
    append_utf8(text, cp);
    const Decoded d = decode(text, 0);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate is encoded as U+FFFD, whose bytes are EF BF BD.
      ASSERT_EQ(text, "\xEF\xBF\xBD") << std::hex << static_cast<std::uint32_t>(cp);
      // The generalised encoding of a surrogate is not UTF-8.
      const std::string raw = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
      ASSERT_FALSE(is_valid_utf8(raw)) << std::hex << static_cast<std::uint32_t>(cp);
      continue;
    }
    ASSERT_TRUE(d.valid) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(d.code_point, cp);
    ASSERT_EQ(d.length, text.size());
    ASSERT_TRUE(is_valid_utf8(text)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  text.clear();
  // 0x110000 is one past the last code point and also becomes U+FFFD.
  append_utf8(text, 0x110000);
  EXPECT_EQ(text, "\xEF\xBF\xBD");
}

TEST(Unicode, ValidationFindsAFaultInsideLongAsciiRuns) {
  // The fault sits at every offset relative to the eight-byte blocks.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(20, 'x');
    text[at] = '\x80';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    // Replacing the bad byte with a two-byte é makes the string valid again, so only the bad byte
    // was at fault.
    text.replace(at, 1, "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8(text)) << at;
  }
  // An empty string is valid.
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Unicode, LossyTextReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"a\xF0\x9F\x98z", "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

// The scan runs upward, so the code points found must match the list in its order, and the final
// count must match its size.
TEST(Unicode, WhiteSpaceIsExactlyTheUnicodeSet) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t found = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (!is_white_space(cp)) continue;
    ASSERT_LT(found, white.size()) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(cp, white[found]);
    ++found;
  }
  EXPECT_EQ(found, white.size());
}

// Only white space is removed. Zero-width space and U+FEFF stay, and an ill-formed byte ends the
// trim even right after a lead byte that could start white space.
TEST(Unicode, TrimRemovesWhiteSpaceCharactersOnly) {
  struct Case {
    std::string text, start, end, both;
  };
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      // U+3000 and U+00A0 are white space; U+200B and U+FEFF are not.
      {"\xE3\x80\x80x\xC2\xA0", "x\xC2\xA0", "\xE3\x80\x80x", "x"},
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
       "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      // An invalid byte is not white space, even after a white-space lead.
      {" \x80 ", "\x80 ", " \x80", "\x80"},
      {"x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80"},
      {"x\x80\x80\x80\xE2\x80\x80", "x\x80\x80\x80\xE2\x80\x80", "x\x80\x80\x80", "x\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_start(c.text), c.start);
    EXPECT_EQ(trim_end(c.text), c.end);
    EXPECT_EQ(trim(c.text), c.both);
  }
}

// Control characters and combining marks count 0, and wide East Asian characters and emoji count
// 2. Each replacement for an ill-formed subpart counts 1.
TEST(Unicode, DisplayWidthFollowsEastAsianWidth) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"\t\x1B\x7F", 0},  // control characters
      {"e\xCC\x81", 1},   // e + combining acute
      {"a\xE2\x80\x8B"
       "b",
       2},                              // zero-width space
      {"\xE4\xB8\x80\xE4\xB8\x80", 4},  // CJK ideographs
      {"\xEF\xBC\x81", 2},              // full-width exclamation mark
      {"\xF0\x9F\x98\x80", 2},          // emoji
      {"\xC3\xA9", 1},
      {"\xC0\xAF", 2},      // two replacement characters
      {"\xF0\x9F\x98", 1},  // one replacement character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_width(c.text), c.width) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace orvane_core::base::unicode
