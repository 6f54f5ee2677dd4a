/*
 * Checks that a byte vector tied to the b64 serialize and deserialize hooks travels through the
 * JSON layer as strict, padded base64. Text that the encoder would write decodes back to the same
 * bytes. Any other string, and any non-string value, fails as InvalidData. When parsing from text,
 * the decoder's message is followed by the JSON position. A generic value gives the bare message.
 * Writing always pads, and debug_text shows the raw byte values rather than the base64 text.
 */
#include "orvane_core/host/b64_json.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::host::b64 {
namespace {

// One-field record, so each case exercises only the base64 hooks on "bytes".
struct Chunk {
  std::vector<std::uint8_t> bytes;
  // Binds "bytes" to reads_with(deserialize) and writes_with(serialize), so the string goes
  // through the b64 decoder instead of being read as a JSON array of numbers.
  static constexpr auto json_record() {
    return base::json::record<Chunk>(
        "Chunk", base::json::field("bytes", &Chunk::bytes).reads_with(deserialize).writes_with(serialize));
  }
};

TEST(B64Json, ReadsOnlyWhatTheEncoderWrites) {
  const struct {
    std::string_view json;
    std::vector<std::uint8_t> bytes;
  } accepted[] = {
      {R"({"bytes":""})", {}},
      {R"({"bytes":"QQ=="})", {0x41}},
      {R"({"bytes":"QUI="})", {0x41, 0x42}},
      {R"({"bytes":"AP8A"})", {0x00, 0xff, 0x00}},
  };
  for (const auto& c : accepted) {
    auto chunk = base::json::from_text<Chunk>(c.json);
    // ASSERT rather than EXPECT, because the next line dereferences chunk and must not run after a
    // failure.
    ASSERT_TRUE(chunk) << c.json << ": " << chunk.error().to_string();
    EXPECT_EQ(chunk->bytes, c.bytes) << c.json;
  }

  // The column counts raw JSON characters and points at the closing quote, while the offset counts
  // decoded string bytes. For example, in "QQ==\n" the escape takes two columns (15 and 16,
  // closing quote at 17), but the newline byte sits at offset 4.
  const struct {
    std::string_view json;
    std::string_view message;
  } refused[] = {
      {R"({"bytes":"QQ"})", "Invalid padding at line 1 column 13"},
      {R"({"bytes":"QQ="})", "Invalid padding at line 1 column 14"},
      {R"({"bytes":"QR=="})", "Invalid last symbol 82, offset 1. at line 1 column 15"},
      {R"({"bytes":"Q Q=="})", "Invalid symbol 32, offset 1. at line 1 column 16"},
      {R"({"bytes":"QQ==QQ=="})", "Invalid symbol 61, offset 2. at line 1 column 19"},
      {R"({"bytes":"QUJDR"})", "Invalid input length: 5 at line 1 column 16"},
      {R"({"bytes":"QQ==\n"})", "Invalid symbol 10, offset 4. at line 1 column 17"},
      {R"({"bytes":[65]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"bytes":null})", "invalid type: null, expected a string at line 1 column 13"},
  };
  for (const auto& c : refused) {
    auto chunk = base::json::from_text<Chunk>(c.json);
    ASSERT_FALSE(chunk) << c.json;
    // Decoder failures and JSON type mismatches share the InvalidData kind; only the message tells
    // them apart.
    EXPECT_EQ(chunk.error().kind(), base::ErrorKind::InvalidData);
    EXPECT_EQ(chunk.error().to_string(), c.message) << c.json;
  }

  // A generic value carries no places: the decoder's message stands alone.
  auto value = base::json::parse(R"({"bytes":"QQ="})");
  ASSERT_TRUE(value);
  // from_value decodes the already-parsed tree, so the error has no line and column to append.
  auto chunk = base::json::from_value<Chunk>(*value);
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error().to_string(), "Invalid padding");
}

TEST(B64Json, WritesPaddedTextAndShowsByteValues) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string_view json;
  } cases[] = {
      {{}, R"({"bytes":""})"},
      {{0x41}, R"({"bytes":"QQ=="})"},
      {{0x41, 0x42}, R"({"bytes":"QUI="})"},
      {{0xfb, 0xff, 0xbf}, R"({"bytes":"+/+/"})"},
  };
  for (const auto& c : cases) {
    Chunk chunk{c.bytes};
    // to_text is dereferenced directly: encoding a Chunk is expected to succeed for every byte
    // vector.
    EXPECT_EQ(*base::json::to_text(chunk), c.json);
    // Reading the written text back closes the loop, so writer and strict reader agree on padding
    // and alphabet.
    auto back = base::json::from_text<Chunk>(c.json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, c.bytes);
  }
  // Debug output lists decimal byte values (0, 104, 255), not the base64 form used in JSON.
  EXPECT_EQ(base::json::debug_text(Chunk{{0, 104, 255}}), "Chunk { bytes: [0, 104, 255] }");
}

}  // namespace
}  // namespace orvane_core::host::b64
