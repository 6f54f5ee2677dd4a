/*
 * Tests how expected_digest picks the SHA-256 line for one asset out of a checksums text, and how
 * verify compares that digest with the hash of downloaded bytes. A parameterised table varies line
 * endings, separators, comments, digit case and digest shape. Each case says whether the asset's
 * digest is found as EMPTY or ABC, is missing, or is malformed. Further tests pin the user-facing
 * error messages and check that changing one byte of the input yields a DigestMismatch.
 */
#include "orvane_core/daemon/install/checksums.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace orvane_core::daemon::install::checksums;

// SHA-256 of the empty input, and a second digest to tell lines apart.
const std::string EMPTY = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// verify below hashes the bytes abc to exactly this value.
const std::string ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string ASSET = "orvane-1.2.0-x86_64.AppImage";

// What a case must give: EMPTY's digest, ABC's digest, MissingEntry or MalformedEntry.
enum class Expect { Empty, Abc, Missing, Malformed };

struct ChecksumsCase {
  const char* what;
  std::string text;
  Expect expect;
};

// The digest is followed directly by the separator and name, so each case spells out its own
// separator.
std::string line(const std::string& digest, const std::string& rest) { return digest + rest; }

class ExpectedDigest : public ::testing::TestWithParam<ChecksumsCase> {};

TEST_P(ExpectedDigest, FindsTheDecidingLine) {
  const ChecksumsCase& c = GetParam();
  // to_hex gives lower-case hex, which is why the upper-case input still compares equal to EMPTY.
  const ChecksumResult<Digest> result = expected_digest(c.text, ASSET);
  switch (c.expect) {
    case Expect::Empty:
    case Expect::Abc:
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(to_hex(*result), c.expect == Expect::Empty ? EMPTY : ABC);
      break;
    case Expect::Missing:
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(std::holds_alternative<ChecksumError::MissingEntry>(result.error().value));
      break;
    case Expect::Malformed:
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(std::holds_alternative<ChecksumError::MalformedEntry>(result.error().value));
      break;
  }
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The first line naming the asset decides even when it is malformed, while malformed lines for
// other names are skipped. The accepted separators are two spaces, a space and one or two
// asterisks, a tab, or U+3000. A space after the asterisk or a trailing space stays in the name
// and misses. An indented line never matches. The digest must be exactly 64 hex digits; the last
// two cases keep 64 bytes but contain a two-byte character.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExpectedDigest,
    ::testing::Values(
        ChecksumsCase{"plain", line(EMPTY, "  " + ASSET + "\n"), Expect::Empty},
        ChecksumsCase{"crlf", line(ABC, "  other\r\n") + line(EMPTY, "  " + ASSET + "\r\n"), Expect::Empty},
        ChecksumsCase{"no final line feed", line(EMPTY, "  " + ASSET), Expect::Empty},
        ChecksumsCase{"several carriage returns", line(EMPTY, "  " + ASSET + "\r\r\r\n"), Expect::Empty},
        ChecksumsCase{"comments, blanks and a bare digest first",
                      "# release 1.2.0\n   # indented\n    \n\n" + ABC + "\n" + line(EMPTY, "  " + ASSET + "\n"),
                      Expect::Empty},
        ChecksumsCase{"binary marker", line(EMPTY, "  *" + ASSET + "\n"), Expect::Empty},
        ChecksumsCase{"two asterisks", line(EMPTY, " **" + ASSET + "\n"), Expect::Empty},
        ChecksumsCase{"tab separator", line(EMPTY, "\t" + ASSET), Expect::Empty},
        ChecksumsCase{"ideographic space separator", line(EMPTY, "\u3000" + ASSET), Expect::Empty},
        ChecksumsCase{"upper-case digits", line(upper(EMPTY), "  " + ASSET), Expect::Empty},
        ChecksumsCase{"space after the asterisk stays in the name", line(EMPTY, " * " + ASSET), Expect::Missing},
        ChecksumsCase{"trailing space stays in the name", line(EMPTY, "  " + ASSET + " \n"), Expect::Missing},
        ChecksumsCase{"indented entry never matches", "  " + line(EMPTY, "  " + ASSET), Expect::Missing},
        ChecksumsCase{"empty text", "", Expect::Missing},
        ChecksumsCase{"other asset only", line(EMPTY, "  orvane.tar.gz\n"), Expect::Missing},
        ChecksumsCase{"first of two lines decides", line(ABC, "  " + ASSET + "\n") + line(EMPTY, "  " + ASSET),
                      Expect::Abc},
        ChecksumsCase{"malformed first line decides", line("abc", "  " + ASSET + "\n") + line(EMPTY, "  " + ASSET),
                      Expect::Malformed},
        ChecksumsCase{"malformed line of another asset is ignored",
                      line("xyz", "  other\n") + line(EMPTY, "  " + ASSET), Expect::Empty},
        ChecksumsCase{"63 digits", line(EMPTY.substr(1), "  " + ASSET), Expect::Malformed},
        ChecksumsCase{"65 digits", line(EMPTY + "0", "  " + ASSET), Expect::Malformed},
        ChecksumsCase{"non-hexadecimal digit", line("g" + EMPTY.substr(1), "  " + ASSET), Expect::Malformed},
        ChecksumsCase{"signed pair", line("+e" + EMPTY.substr(2), "  " + ASSET), Expect::Malformed},
        ChecksumsCase{"64 bytes with a two-byte character", line("\u00e9" + EMPTY.substr(2), "  " + ASSET),
                      Expect::Malformed},
        ChecksumsCase{"64 bytes with a two-byte character at an odd offset",
                      line("e\u00e9" + EMPTY.substr(3), "  " + ASSET), Expect::Malformed}),
    [](const ::testing::TestParamInfo<ChecksumsCase>& info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character becomes _. For example, "63 digits" becomes 63_digits.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ChecksumMessages, ReadAsTheUserSeesThem) {
  // Empty text has no entry at all, which gives the MissingEntry message.
  const ChecksumResult<Digest> missing = expected_digest("", "a.AppImage");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "checksums.txt has no entry for a.AppImage; refusing to install an unverified binary");

  // The message quotes the malformed line without its CR LF, with the quote, backslash and tab
  // escaped.
  const ChecksumResult<Digest> malformed = expected_digest("*\"x\\\t  a.AppImage\r\n", "a.AppImage");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().message(),
            "checksums.txt entry for a.AppImage is malformed (\"*\\\"x\\\\\\t  a.AppImage\"); "
            "refusing to install an unverified binary");

  // The bytes abc hash to ABC, so the message sets the listed EMPTY against ABC.
  const ChecksumResult<void> mismatch = verify(line(EMPTY, "  a.AppImage"), "a.AppImage", "abc");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "a.AppImage failed sha256 verification: release says " + EMPTY +
                                            ", downloaded bytes are " + ABC +
                                            ". Install aborted; the downloaded asset was not installed");
}

TEST(Verify, AcceptsMatchingBytesAndRejectsOneChangedByte) {
  // A comment line, then the " *" separator.
  const std::string text = "# sums\n" + line(ABC, " *" + ASSET + "\n");
  EXPECT_TRUE(verify(text, ASSET, "abc").has_value());

  // abd differs from abc only in its last byte. actual must still be a full 64-digit lower-case
  // hex digest that differs from ABC.
  const ChecksumResult<void> changed = verify(text, ASSET, "abd");
  ASSERT_FALSE(changed);
  const auto* mismatch = std::get_if<ChecksumError::DigestMismatch>(&changed.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->asset, ASSET);
  EXPECT_EQ(mismatch->expected, ABC);
  EXPECT_NE(mismatch->actual, mismatch->expected);
  EXPECT_EQ(mismatch->actual.size(), 64u);
  EXPECT_EQ(mismatch->actual.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The text lists only ASSET, so asking for "other" gives MissingEntry.
  const ChecksumResult<void> unlisted = verify(text, "other", "abc");
  ASSERT_FALSE(unlisted);
  EXPECT_TRUE(std::holds_alternative<ChecksumError::MissingEntry>(unlisted.error().value));
}

}  // namespace
