#include "orvane_core/base/json_pretty.h"

#include <gtest/gtest.h>

#include "orvane_core/base/json.h"

namespace {

using namespace orvane_core::base::json;

TEST(JsonPretty, TwoSpacesPerLevelAndOnlyUtf8Out) {
  auto value = parse(R"({"a":[1,{"b":null}],"c":{},"d":[]})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_pretty_string(*value),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {},\n  \"d\": []\n}");

  // Built in code rather than parsed, a key or text may hold invalid bytes:
  // neither reaches the output.
  auto odd = parse(R"({"k":"v"})");
  ASSERT_TRUE(odd.has_value());
  odd->as_object()[0].key = "\xff";
  odd->as_object()[0].value = Value::string("\xfe");
  EXPECT_EQ(to_pretty_string(*odd), "{\n  \"\": null\n}");
}

}  // namespace
