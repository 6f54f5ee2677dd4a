/*
 * Pins how from_json and to_json handle JSON text. It fixes which bare payloads parse as a 64-bit
 * unsigned number, and the exact error kind and message for each refusal. It also fixes the
 * compact text and escapes used when a tuple is written, and the refusal of a path that is not
 * UTF-8. Each table is walked in a loop that streams the payload into every assertion, so a
 * failing entry names itself.
 */
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/protocol.h"
#include "support/bytes.h"

namespace orvane_core::daemon::protocol {
namespace {

using testing::bytes_of;

// Leading and trailing space, tab, CR and LF are skipped, and UINT64_MAX is the largest value that
// still parses.
TEST(ProtocolJson, BareNumberPayloads) {
  const struct {
    std::string_view payload;
    std::uint64_t value;
  } accepted[] = {
      {"42", 42}, {" 42", 42}, {"42\r\n", 42}, {"\t\n 0 \t", 0}, {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : accepted) {
    auto n = from_json<std::uint64_t>(bytes_of(c.payload));
    // ASSERT ends the case before *n is read on a failed parse, and prints the parser's own
    // message.
    ASSERT_TRUE(n) << c.payload << ": " << n.error().to_string();
    EXPECT_EQ(*n, c.value) << c.payload;
  }

  const struct {
    std::string_view payload;
    std::string_view message;
  } refused[] = {
      {"42x", "trailing characters at line 1 column 3"},
      {"42 7", "trailing characters at line 1 column 4"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"4.0", "invalid type: floating point `4.0`, expected u64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
      {"\"42\"", "invalid type: string \"42\", expected u64 at line 1 column 4"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"042", "invalid number at line 1 column 2"},
      {"\v42", "expected value at line 1 column 1"},
      {"42\f", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
  };
  for (const auto& c : refused) {
    auto n = from_json<std::uint64_t>(bytes_of(c.payload));
    ASSERT_FALSE(n) << c.payload;
    // Every refusal here has kind InvalidData, whatever its cause.
    EXPECT_EQ(n.error().kind(), base::ErrorKind::InvalidData) << c.payload;
    EXPECT_EQ(n.error().to_string(), c.message) << c.payload;
  }
}

// A tuple is written as a JSON array with no spaces, and nullopt becomes null.
TEST(ProtocolJson, WritesCompactTextWithItsEscapes) {
  using CwdAndName = std::tuple<std::optional<std::filesystem::path>, std::string>;
  const struct {
    CwdAndName value;
    std::string_view json;
  } cases[] = {
      {{std::nullopt, ""}, R"([null,""])"},
      {{"/tmp/a b", "\x01\t\n\b\f\r\x1f\"\\/\x7f\xc3\xa9"},
       R"(["/tmp/a b","\u0001\t\n\b\f\r\u001f\"\\/)"
       "\x7f\xc3\xa9\"]"},
  };
  for (const auto& c : cases) {
    auto json = to_json(c.value);
    ASSERT_TRUE(json) << json.error().to_string();
    EXPECT_EQ(*json, c.json);
  }
}

// Bytes that are not valid UTF-8 in a path make to_json fail with InvalidData and a fixed message.
TEST(ProtocolJson, PathThatIsNotUtf8IsRefused) {
  auto json = to_json(std::tuple<std::optional<std::filesystem::path>, std::uint16_t>{
      std::filesystem::path(std::string("/home/\xff\xfe")), 80});
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), base::ErrorKind::InvalidData);
  EXPECT_EQ(json.error().to_string(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
