/*
 * Checks fnv1a_64 against fixed expected hashes; the last case gives its length explicitly, so the
 * embedded zero byte is hashed instead of ending the input.
 */
#include "orvane_core/base/fnv.h"

#include <gtest/gtest.h>

namespace orvane_core::base {
namespace {

TEST(Fnv1a64, MatchesKnownVectors) {
  const struct {
    std::string_view bytes;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"/a/b", 0x363e289cb38ee0ccULL},
      {"/home/u43900", 0x0097600f1dce42bbULL},
      {std::string_view("\xff\x00", 2), 0x0a99a607b6f60beaULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a_64(c.bytes), c.hash) << c.bytes;
}

}  // namespace
}  // namespace orvane_core::base
