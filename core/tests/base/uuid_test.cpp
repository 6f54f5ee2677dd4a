/*
 * Tests a 16-byte identifier. parse accepts four spellings: hyphenated, 32 bare hex digits,
 * hyphenated inside braces, and hyphenated after a lower-case "urn:uuid:". to_string always gives
 * lower-case hyphenated text. The tests also cover the all-zero nil value and the version and
 * variant bits of new_v4.
 */
#include "orvane_core/base/uuid.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::base {
namespace {

// Every accepted spelling must print as this text.
constexpr const char* CANONICAL = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ParsesExactlyTheFourStandardForms) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Hex digits may be any mix of cases, but the urn prefix must be lower case and braces only
  // surround the hyphenated form.
  const std::vector<Case> cases = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"67E5504410b1426F9247bb680e5fe0C8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"urn:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", false},
      {"{67e5504410b1426f9247bb680e5fe0c8}", false},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},    // 35
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", false},  // 37
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},   // hyphen out of place
      {"67e55044-10b1-426f-9247bb680e5fe0c8-", false},
      {"67e55044+10b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"67e5504410b1426f9247bb680e5fe0c ", false},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", false},
      {"+7e5504410b1426f9247bb680e5fe0c8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = Uuid::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), CANONICAL) << c.text;
    }
  }
}

TEST(Uuid, WritesLowerCaseHyphenatedBytesInOrder) {
  std::array<std::uint8_t, 16> bytes{};
  // Each byte is i times 17, so it prints as a doubled hex digit, for example 0xaa for byte 10,
  // which shows the bytes come out in order.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  const Uuid id(bytes);
  EXPECT_EQ(id.to_string(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(Uuid::parse(id.to_string()), id);
  EXPECT_FALSE(id.is_nil());
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, NewV4CarriesVersionAndVariantAndDiffers) {
  std::set<Uuid> seen;
  // 64 fresh ids, checked for the version and variant bits and for no repeats.
  for (int i = 0; i < 64; ++i) {
    const Uuid id = Uuid::new_v4();
    // The high nibble of byte 6 is the version, which must be 4.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    // The top two bits of byte 8 must be binary 10, the standard variant.
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    EXPECT_TRUE(seen.insert(id).second) << id.to_string();
  }
}

}  // namespace
}  // namespace orvane_core::base
