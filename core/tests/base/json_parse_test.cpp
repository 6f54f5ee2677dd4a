/*
 * Exercises the JSON reader and writer: a directory of accept and reject files, the nesting limit,
 * located error texts, how numbers, duplicates and source places are kept, accessors used on the
 * wrong type, and the compact writer's strings and floats. Error columns count the characters
 * consumed on the line, so an empty text reports column 0.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvane_core/base/json.h"

namespace orvane_core::base::json {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; binary mode keeps line endings as they are.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string error_of(std::string_view text) {
  auto v = parse(text);
  return v ? std::string("<ok>") : v.error().to_string();
}

TEST(JsonSuite, AcceptsValidRejectsInvalidAndSurvivesTheRest) {
  const fs::path dir = fs::path(ORVANE_TESTDATA_DIR) / "json-suite" / "test_parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string text = read_file(entry.path());
    auto v = parse(text);
    ++seen;
    // Files starting y_ must parse, and files starting n_ must fail with a located message; any
    // other file only has to be read without crashing.
    if (name.starts_with("y_")) {
      EXPECT_TRUE(v.has_value()) << name << ": " << v.error().to_string();
    } else if (name.starts_with("n_")) {
      ASSERT_FALSE(v.has_value()) << name;
      EXPECT_THAT(v.error().to_string(), testing::MatchesRegex(".+ at line [0-9]+ column [0-9]+")) << name;
    }
  }
  // Keeps an empty or wrong directory from passing the test by visiting no files.
  EXPECT_GT(seen, 300);
}

TEST(JsonParse, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(127)).has_value());
  // 127 nested lists parse; the 128th opening bracket trips the limit at column 128, and a run of
  // 100000 brackets fails at that same place, so reading stops there.
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  // Each prefix {"a": is five characters, so 127 of them fill 635 columns and the 128th brace, at
  // column 636, is refused.
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonParse, ErrorsNameTheirPlace) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
      {"[1]\n\nx", "trailing characters at line 3 column 1"},
  };
  // Columns point just past the last character read: in "[1,]" the closing bracket at column 4
  // shows the trailing comma.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Members keep their order and duplicate keys. Non-negative integers are UInt and negative ones
// Int down to INT64_MIN, while -0, fractions, exponents and values past u64 are Float; 1e-400
// reads as zero where 1e400 was out of range.
TEST(JsonParse, KeepsNumberKindsOrderDuplicatesAndPlaces) {
  auto v = parse(
      "{\"b\":1,\"a\":-2,\"b\":2.5,\"big\":18446744073709551616,\"min\":-9223372036854775808,"
      "\"z\":-0,\"tiny\":1e-400,\"s\":\"\\u00e9\\ud83d\\ude00\"}");
  ASSERT_TRUE(v) << v.error().to_string();
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 8u);
  EXPECT_EQ(o[0].key, "b");
  EXPECT_EQ(o[0].value.type(), Type::UInt);
  EXPECT_EQ(o[1].value.type(), Type::Int);
  EXPECT_EQ(o[1].value.as_i64(), -2);
  EXPECT_EQ(o[2].key, "b");
  EXPECT_EQ(o[2].value.type(), Type::Float);
  EXPECT_EQ(o[3].value.type(), Type::Float);  // past u64: read as a float
  EXPECT_EQ(o[4].value.as_i64(), INT64_MIN);
  EXPECT_EQ(o[5].value.type(), Type::Float);
  EXPECT_EQ(o[6].value.as_f64(), 0.0);
  EXPECT_EQ(o[7].value.as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
  // With duplicate keys, find returns the last value given for the key.
  EXPECT_EQ(v->find("b")->as_f64(), 2.5);

  // Places are offsets, turned into lines and columns when asked, in any
  // order.
  const std::string text = "[\n  true, \"x\",\n {\"k\" : 1}]";
  auto placed = parse(text);
  ASSERT_TRUE(placed);
  const Places places(text);
  const Array& items = placed->as_array();
  // end_of_value maps a value's start offset to the offset just past it, and Places turns either
  // offset into a line and column.
  auto end = [&](const Value& item) { return places.at(places.end_of_value(item.place())); };
  EXPECT_EQ(places.at(items[0].place()), (Position{2, 2}));
  EXPECT_EQ(end(items[0]), (Position{2, 6}));
  EXPECT_EQ(end(items[1]), (Position{2, 11}));
  EXPECT_EQ(places.at(items[2].as_object()[0].key_end), (Position{3, 5}));
  EXPECT_EQ(end(*placed), (Position{3, 11}));
  EXPECT_EQ(places.at(placed->place()), (Position{1, 0}));
  EXPECT_EQ(Value::u64(1).place(), NO_PLACE);
}

TEST(JsonValue, AccessorsOfAnotherTypeNeverThrow) {
  Value n = Value::u64(3);
  // Each if_ accessor gives an empty result for another type, and the const as_ accessors fall
  // back to empty or false defaults instead of throwing.
  EXPECT_EQ(n.if_u64(), 3u);
  EXPECT_FALSE(n.if_i64() || n.if_bool() || n.if_f64());
  EXPECT_FALSE(n.if_string());
  EXPECT_EQ(n.if_array(), nullptr);
  EXPECT_EQ(n.if_object(), nullptr);
  const Value& fixed = n;
  EXPECT_EQ(fixed.as_string(), "");
  EXPECT_TRUE(fixed.as_array().empty());
  EXPECT_EQ(fixed.find("a"), nullptr);
  EXPECT_FALSE(fixed.as_bool());
  EXPECT_EQ(n.type(), Type::UInt);
  // Pushing a member onto a number makes it an object.
  n.push("a", Value());
  EXPECT_EQ(to_string(n), R"({"a":null})");
}

TEST(JsonWrite, CompactTextRoundTrips) {
  const std::string text = "{\"a\":[1,-2,0.5,true,null,\"q\\\"\\\\\\n\\u0001/\x7f\xc3\xa9\"],\"a\":{}}";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), text);
}

// What a printer measures before printing must be what the writer writes:
// every byte alone, and runs of them where escapes sit between plain bytes.
TEST(JsonWrite, StringSizeIsWhatWritingTakes) {
  std::vector<std::string> texts = {"", "plain", "q\"\\\n\x01\x1f/\x7f\xc3\xa9", std::string(1000, '\x01')};
  // Each byte value alone, followed by a plain byte, covers every escape choice the writer can
  // make.
  for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)) + "x");
  for (const std::string& text : texts) {
    std::string written;
    write_string(written, text);
    EXPECT_EQ(string_size(text), written.size()) << written;
  }
}

TEST(JsonWrite, Floats) {
  // In these cases a float prints as the shortest text that names it, so 0.3f is "0.3", and whole
  // values get ".0". f32 switches to an exponent between 1e12 and 1e13.
  struct F32 {
    float value;
    const char* text;
  } f32[] = {{1.0f, "1.0"},
             {0.5f, "0.5"},
             {0.3f, "0.3"},
             {-2.0f, "-2.0"},
             {0.0f, "0.0"},
             {1e13f, "1e13"},
             {1e12f, "1000000000000.0"},
             {1.5e-7f, "1.5e-7"},
             {0.00001f, "0.00001"},
             {123.456f, "123.456"},
             {3.4028235e38f, "3.4028235e38"}};
  for (const auto& c : f32) {
    std::string out;
    write_f32(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  // The same float widened to double needs every digit, because shortest is judged at double
  // precision; f64 switches to an exponent between 1e15 and 1e16.
  struct F64 {
    double value;
    const char* text;
  } f64[] = {{static_cast<double>(0.3f), "0.30000001192092896"},
             {1e16, "1e16"},
             {1e15, "1000000000000000.0"},
             {0.0001, "0.0001"},
             {1e-6, "1e-6"},
             {-1.25e300, "-1.25e300"}};
  for (const auto& c : f64) {
    std::string out;
    write_f64(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  write_f32(out, std::numeric_limits<float>::infinity());
  write_f64(out, std::numeric_limits<double>::quiet_NaN());
  // Infinity and NaN have no JSON form and are written as null.
  EXPECT_EQ(out, "nullnull");
}

}  // namespace
}  // namespace orvane_core::base::json
