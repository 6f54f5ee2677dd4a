/*
 * Tests the bare base64 encoder and decoder. The tests use known byte and text pairs, including
 * the "+/" symbols and zeros. They round-trip every byte value over a range of lengths. They also
 * check a table of texts the decoder must refuse with exact messages. Refusal messages give the
 * offending byte in decimal and its zero-based offset, or the symbol count, or a padding fault.
 */
#include "orvane_core/host/b64.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace orvane_core::host::b64 {
namespace {

using testing::bytes_of;

// A canonical pair: encode must yield text exactly, and decode of text must yield bytes.
struct Vector {
  std::vector<std::uint8_t> bytes;
  std::string_view text;
};

TEST(B64, EncodesAndDecodesStandardVectors) {
  const Vector vectors[] = {
      {{}, ""},
      {bytes_of("A"), "QQ=="},
      {bytes_of("AB"), "QUI="},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg=="},
      {bytes_of("fooba"), "Zm9vYmE="},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff, 0xbf}, "+/+/"},
      {{0x00, 0x00, 0x00, 0xff}, "AAAA/w=="},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(encode(v.bytes), v.text);
    auto decoded = decode(v.text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, v.bytes);
  }
}

// The bytes run 255 down to 0. Lengths 250 through 256 cover every length remainder modulo 3, so
// every padding shape is hit. The longest run contains all 256 byte values.
TEST(B64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
  for (std::size_t len = 250; len <= all.size(); ++len) {
    // The cast avoids a signed/unsigned mismatch when offsetting the iterator by a size_t.
    std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(len));
    auto decoded = decode(encode(part));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, part);
  }
}

// Where several rules are broken the earlier row of the header's list wins: a
// bad byte first, then an impossible symbol count, then padding, then the
// spare bits of the last symbol.
TEST(B64, RefusesAnythingTheEncoderWouldNotWrite) {
  // Some worked cases. In "QR==", R is symbol 82 and its low four bits are spare when two symbols
  // make one byte; they are not zero, so it is refused. "QUJ=" is the same idea with two spare
  // bits. "A===" leaves one symbol, which cannot form a byte. "QUJD-_==" uses a dash, which is
  // outside this alphabet. In "Q R" the space wins over the bad length.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QQ===", "Invalid padding"},
      {"QUI", "Invalid padding"},
      {"QUJD=", "Invalid padding"},
      {"=", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Q", "Invalid input length: 1"},
      {"A===", "Invalid input length: 1"},
      {"QUJDR", "Invalid input length: 5"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"Q Q==", "Invalid symbol 32, offset 1."},
      {"QQ==\n", "Invalid symbol 10, offset 4."},
      {"QUJD-_==", "Invalid symbol 45, offset 4."},
      {"\xc3\xa9QQ", "Invalid symbol 195, offset 0."},
      {"QQ==QQ==", "Invalid symbol 61, offset 2."},
      {"AB=C", "Invalid symbol 61, offset 2."},
      {"QQ= ", "Invalid symbol 32, offset 3."},
      {"QQ=A=", "Invalid symbol 61, offset 2."},
      {"Q R", "Invalid symbol 32, offset 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), base::ErrorKind::InvalidData);
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

}  // namespace
}  // namespace orvane_core::host::b64
