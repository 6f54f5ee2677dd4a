/*
 * Tests a JSON mapping in which types describe themselves through a static json_record,
 * json_variants or json_newtype member, or a json_enum function found by argument. Reading takes
 * records either as objects keyed by field name or as arrays in declaration order. Text reads
 * report the first fault in reading order with its line and column. Reads through a generic Value
 * tree report no position and keep the last of a repeated key. Writing is checked for declaration
 * order, for refusing bytes that are not UTF-8, for a Writer's limit and held size, and reading is
 * checked against a Reader's byte budget.
 */
#include "orvane_core/base/record.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/uuid_codec.h"
#include "support/read_errors.h"

namespace orvane_core::base::json {
namespace {

enum class Axis { Horizontal, Vertical };
// Each entry gives a value, its wire name and its debug name. The third entry, flagged true, is an
// extra name: "v" reads as Vertical, writing still gives "vertical", and the "diagonal" error
// lists only horizontal and vertical.
constexpr auto json_enum(Axis) {
  return unit_enum<Axis>("Axis", std::array{
                                     EnumEntry<Axis>{Axis::Horizontal, "horizontal", "Horizontal"},
                                     EnumEntry<Axis>{Axis::Vertical, "vertical", "Vertical"},
                                     EnumEntry<Axis>{Axis::Vertical, "v", "", true},
                                 });
}

// Fallback for Size::count through or_else: when count is absent, the read calls this and stores
// 7.
std::uint32_t seven() { return 7; }

// Read from [1,2,null], cols is 1, rows 2, depth none and count 7. The array may stop before
// count, which has a fallback, but not before depth, so [1,2] is an invalid length.
struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::uint8_t> depth;
  std::uint32_t count = 0;
  // Field order here is the order of the array form and the order of written text.
  static constexpr auto json_record() {
    return record<Size>("Size", field("cols", &Size::cols), field("rows", &Size::rows), field("depth", &Size::depth),
                        field("count", &Size::count).or_else(seven));
  }
};

// skip_none leaves note out of written text while it is empty. or_default lets values, axis and
// ratio be absent, which gives an empty list, Horizontal and 0.
struct Sample {
  std::string name;
  Size size;
  std::optional<std::string> note;
  std::vector<std::int64_t> values;
  Axis axis = Axis::Horizontal;
  float ratio = 0;
  static constexpr auto json_record() {
    return record<Sample>("Sample", field("name", &Sample::name), field("size", &Sample::size),
                          field("note", &Sample::note).skip_none(), field("values", &Sample::values).or_default(),
                          field("axis", &Sample::axis).or_default(), field("ratio", &Sample::ratio).or_default());
  }
};

// A variant with data, read and written as {"Leaf":{...}}.
struct Leaf {
  std::uint64_t pane = 0;
  static constexpr auto json_record() { return record<Leaf>("Leaf", field("pane", &Leaf::pane)); }
};
struct Split {
  Axis axis = Axis::Horizontal;
  float ratio = 0;
  static constexpr auto json_record() {
    return record<Split>("Split", field("axis", &Split::axis), field("ratio", &Split::ratio));
  }
};
// A unit alternative, written as the bare string "gone".
struct Gone {};
struct Failed {
  // json_newtype makes Failed read and write as its one string, so it appears as {"failed":"x"}
  // and not as an object around it.
  static constexpr bool json_newtype = true;
  std::string value;
};

// Externally tagged: a unit alternative is a bare string or {"gone":null}, and any other is a
// single-key object. In alt, the first name is the wire name and the second, when given, the debug
// name, so Gone prints as "Gone" but reads from "gone".
struct Node {
  std::variant<Leaf, Split, Gone, Failed> node;
  static constexpr auto json_variants() {
    return variants<Node>("Node", &Node::node, alt<Leaf>("Leaf"), alt<Split>("Split"), alt<Gone>("gone", "Gone"),
                          alt<Failed>("failed", "Failed"));
  }
};

using orvane_core::testing::text_read_error;
using orvane_core::testing::value_read_error;

// Object members come in any order, and unknown ones such as "x" are skipped with all of their
// nested content.
TEST(Record, ReadsObjectAndArrayForms) {
  auto s = from_text<Sample>(
      R"({"size":{"rows":30,"cols":120,"x":[1,{"y":null}]},"name":"a","values":[-1,2],"axis":"vertical","ratio":0.5})");
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->name, "a");
  EXPECT_EQ(s->size.cols, 120);
  EXPECT_EQ(s->size.rows, 30);
  EXPECT_FALSE(s->size.depth);
  EXPECT_EQ(s->size.count, 7u);  // its own default, not zero
  EXPECT_EQ(s->values, (std::vector<std::int64_t>{-1, 2}));
  EXPECT_EQ(s->axis, Axis::Vertical);
  EXPECT_EQ(s->ratio, 0.5f);

  // Three elements stand for name, size and note. The remaining three fields of Sample fall back
  // to their defaults.
  auto a = from_text<Sample>(R"(["b",[1,2,null],null])");
  ASSERT_TRUE(a) << a.error().to_string();
  // Inside [1,2,null], rows is 2, depth is null, and count is left out and comes from seven.
  EXPECT_EQ(a->size.rows, 2);
  EXPECT_EQ(a->size.count, 7u);
  EXPECT_FALSE(a->note);
  EXPECT_EQ(a->axis, Axis::Horizontal);

  // An enum may also come as a single-key map with null. The three-element size fills depth with
  // 3.
  auto alias = from_text<Sample>(R"({"name":"c","size":[1,2,3],"axis":{"v":null}})");
  ASSERT_TRUE(alias) << alias.error().to_string();
  EXPECT_EQ(alias->axis, Axis::Vertical);
  EXPECT_EQ(alias->size.depth, 3);
}

// Errors read from text carry the line and column where reading stopped. For a duplicate key that
// is just after the key, for example column 19 for the second "name".
TEST(Record, MessagesFromText) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"size":[1,2,null]})", "missing field `name` at line 1 column 19"},
      {R"({"name":"a","name":"b","size":[1,2,null]})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":"a","size":{"cols":1,"rows":2,"depth":null,"depth":null}})",
       "duplicate field `depth` at line 1 column 59"},
      {R"({"name":5,"size":[1,2,null]})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","size":"big"})", "invalid type: string \"big\", expected struct Size at line 1 column 24"},
      {R"({"name":"a","size":true})", "invalid type: boolean `true`, expected struct Size at line 1 column 23"},
      {R"({"name":"a","size":[1]})", "invalid length 1, expected struct Size with 4 elements at line 1 column 22"},
      {R"({"name":"a","size":[1,2]})", "invalid length 2, expected struct Size with 4 elements at line 1 column 24"},
      {R"({"name":"a","size":[1,2,3,4,5]})", "trailing characters at line 1 column 29"},
      {R"({"name":"a","size":[1,70000,3]})", "invalid value: integer `70000`, expected u16 at line 1 column 27"},
      {R"({"name":"a","size":[-1,2,3]})", "invalid value: integer `-1`, expected u16 at line 1 column 22"},
      {R"({"name":"a","size":[1.0,2,3]})", "invalid type: floating point `1.0`, expected u16 at line 1 column 23"},
      {R"({"name":"a","size":[1,2,256]})", "invalid value: integer `256`, expected u8 at line 1 column 27"},
      {R"({"name":null,"size":[1,2,3]})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","size":[1,2,3],"axis":"diagonal"})",
       "unknown variant `diagonal`, expected `horizontal` or `vertical` at line 1 column 44"},
      {R"({"name":"a","size":[1,2,3],"axis":{"vertical":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 47"},
      {R"({"name":"a","size":[1,2,3],"axis":3})", "expected value at line 1 column 35"},
      {R"({"name":"a","size":[1,2,3],"values":{}})", "invalid type: map, expected a sequence at line 1 column 36"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
      {R"({"name":"a","size":[1,2,3]} x)", "trailing characters at line 1 column 29"},
      // An optional member is missing-as-none only in the object form.
      {R"(["b",[1,2,null]])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 16"},
      // Wrong in two ways: the first fault in reading order is the one named.
      {R"({"name":5,"size":[1,2,3]} x)", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","name":"b","size":[1,2,3],"values":[1,,]})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":"a","size":[1,70000,3],"x":[)", "invalid value: integer `70000`, expected u16 at line 1 column 27"},
      {R"({"name":"a","size":[1,2,3],"axis":"diagonal","ratio":"x"})",
       "unknown variant `diagonal`, expected `horizontal` or `vertical` at line 1 column 44"},
      {R"({"name":"a","x":[1,2,],"name":5})", "trailing comma at line 1 column 22"},
      {R"({"name":"a","size":[1,2,3,4,x]})", "trailing characters at line 1 column 29"},
  };
  // text_read_error is expected to return only the error's message text, which is compared whole.
  for (const auto& c : cases) EXPECT_EQ(text_read_error<Sample>(c.text), c.error) << c.text;
}

// Here the text is first parsed into a Value and then read, so no message has a position. An
// over-long array reports a length instead of trailing characters.
TEST(Record, MessagesFromGenericValue) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"size":[1,2,null]})", "missing field `name`"},
      {R"({"name":"a","size":[1,2,3,4,5]})", "invalid length 5, expected fewer elements in array"},
      {R"({"name":"a","size":[1,2,3],"axis":{"vertical":null,"horizontal":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","size":[1,2,3],"axis":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"name":"a","size":[1,2,3],"axis":"Vertical"})",
       "unknown variant `Vertical`, expected `horizontal` or `vertical`"},
      // One entry per key: the last of a repeated key is the one read.
      {R"({"name":5,"name":"a","size":[1,2,3],"axis":{"vertical":1,"vertical":null}})", "<ok>"},
      {R"({"name":"a","name":5,"size":[1,2,3]})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_read_error<Sample>(c.text), c.error) << c.text;
}

// A variant with data reads from a single-key object. A unit variant reads from a bare string or
// from a key with null.
TEST(Record, VariantsWithData) {
  auto leaf = from_text<Node>(R"({"Leaf":{"pane":3}})");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(std::get<Leaf>(leaf->node).pane, 3u);
  EXPECT_TRUE(from_text<Node>(R"("gone")").has_value());
  EXPECT_TRUE(from_text<Node>(R"({"gone":null})").has_value());
  auto failed = from_text<Node>(R"({"failed":"boom"})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<Failed>(failed->node).value, "boom");

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("Leaf")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"("failed")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
      {R"({"leaf":{"pane":1}})",
       "unknown variant `leaf`, expected one of `Leaf`, `Split`, `gone`, `failed` at line 1 column 7"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"Leaf":{"pane":1},"x":1})", "expected value at line 1 column 18"},
      {R"([1])", "expected value at line 1 column 1"},
      {R"({"Leaf":{}})", "missing field `pane` at line 1 column 10"},
      {R"({"Split":["horizontal"]})",
       "invalid length 1, expected struct variant Node::Split with 2 elements at line 1 column 23"},
      {R"({"Split":7})", "invalid type: integer `7`, expected struct variant Node::Split at line 1 column 10"},
      {R"({"leaf":{"pane":x}})",
       "unknown variant `leaf`, expected one of `Leaf`, `Split`, `gone`, `failed` at line 1 column 7"},
      {R"({"Leaf":{"pane":-1},"x":[)", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read_error<Node>(c.text), c.error) << c.text;
}

// Fields are written in declaration order with no spaces, and a missing depth is written as null
// because it has no skip_none.
TEST(Record, WritesDeclarationOrderCompact) {
  Sample s;
  // The quote and newline must come out escaped as \" and \n.
  s.name = "q\"\n";
  s.size = {120, 30, std::nullopt, 7};
  s.values = {-1, 2};
  s.axis = Axis::Vertical;
  s.ratio = 0.3f;
  EXPECT_EQ(
      *to_text(s),
      R"({"name":"q\"\n","size":{"cols":120,"rows":30,"depth":null,"count":7},"values":[-1,2],"axis":"vertical","ratio":0.3})");
  s.note = "n";
  EXPECT_NE(to_text(s)->find(R"("note":"n")"), std::string::npos);

  // The generic value holds the ratio widened to 64 bits.
  auto v = to_value(s);
  ASSERT_TRUE(v);
  // The float 0.3f, once widened to a double, prints as 0.30000001192092896, while to_text above
  // writes it as 0.3.
  EXPECT_EQ(to_string(*v->find("ratio")), "0.30000001192092896");

  // A whole float keeps its ".0", so 1.0f is written as 1.0 and not as 1.
  Node split{Split{Axis::Horizontal, 1.0f}};
  EXPECT_EQ(*to_text(split), R"({"Split":{"axis":"horizontal","ratio":1.0}})");
  EXPECT_EQ(*to_text(Node{Gone{}}), R"("gone")");
  EXPECT_EQ(*to_text(Node{Failed{"x"}}), R"({"failed":"x"})");

  // Reading the written text back and writing it again gives the same text.
  auto back = from_text<Sample>(*to_text(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*to_text(*back), *to_text(s));
}

// One path with a byte that is not UTF-8 fails the whole write, not just its own element.
TEST(Record, PathThatIsNotUtf8CannotBeWritten) {
  std::vector<std::filesystem::path> paths{"/ok", std::string("/bad\xff")};
  auto r = to_text(paths);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(*to_text(std::vector<std::filesystem::path>{"/ok"}), R"(["/ok"])");
}

TEST(Record, TextThatIsNotUtf8CannotBeWritten) {
  Sample s;
  s.name = "bad\xff";
  Value tree = Value::object();
  tree.push("ok", Value::string("fine"));
  tree.push("bad", Value::array(Array{Value::string("\xc3")}));
  Value bad_key = Value::object();
  bad_key.push("\xff", Value());
  std::map<std::string, int> map{{"\xfe", 1}};
  // The same error comes from a record field, a string inside a tree, an object key and a map key.
  for (const auto& r : {to_text(s), to_text(tree), to_text(bad_key), to_text(map)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "string contains invalid UTF-8 characters");
  }
  // The plain text of a tree never holds the bytes either.
  EXPECT_EQ(to_string(tree), R"({"ok":"fine","bad":[null]})");
  // A well-formed two-byte sequence passes, so only ill-formed bytes are refused.
  s.name = "ok \xc3\xa9";
  EXPECT_TRUE(to_text(s));
}

// With a limit, a list stops at the item that takes it past the limit:
// what is built is the limit and one item at most, whatever the list holds.
// Past what it may hold, a list lets go of its text between items and
// counts exactly what writing it whole writes.
TEST(Record, AListStopsAtItsLimitAndIsCountedPastWhatItHolds) {
  // Each inner list holds a quote, a control byte and a two-byte character, so escaping makes its
  // text longer than its raw bytes.
  std::vector<std::vector<std::string>> lists(3000,
                                              std::vector<std::string>{"q\"\x01", "\xc3\xa9", std::string(40, 'x')});
  Writer whole;
  write(whole, lists);
  // item is the written size of one inner list, used to bound how far past the limit the output
  // may run.
  const std::string item = to_text(lists[0]).value();
  Writer limited;
  limited.limit = 100000;
  write(limited, lists);
  // The output crosses the limit by less than one item plus two characters.
  EXPECT_GT(limited.out.size(), limited.limit);
  EXPECT_LE(limited.out.size(), limited.limit + item.size() + 2);
  // Up to its last character, the limited output is a prefix of the unlimited one. The last
  // character is not compared.
  EXPECT_EQ(limited.out.substr(0, limited.out.size() - 1), whole.out.substr(0, limited.out.size() - 1));

  // Checks both with no effective limit and with a limit, so held works with or without one.
  for (std::size_t limit : {std::numeric_limits<std::size_t>::max(), std::size_t{100000}}) {
    Writer written, counted;
    written.limit = counted.limit = limit;
    // held bounds what out keeps. written() must still count every byte a full write produces.
    counted.held = 1000;
    write(written, lists);
    write(counted, lists);
    EXPECT_EQ(counted.written(), written.out.size()) << limit;
    EXPECT_LE(counted.out.size(), 1000 + item.size() + 2) << limit;
  }
}

// A string that would take the text past what the writer holds is measured
// before it is written: let go of and counted as a list's items are, never
// held whole. One that fits is written as it is. Measured by what it takes
// once escaped: bytes that each become six characters make a short string
// long.
TEST(Record, ALongStringIsCountedWithoutBeingHeld) {
  // Each value is written once in full as a reference. It is then written with held at 1000, too
  // small, and at exactly the full size, just enough.
  auto check = [&](const auto& value) {
    Writer whole;
    write(whole, value);
    for (std::size_t held : {std::size_t{1000}, whole.out.size()}) {
      Writer w;
      w.held = held;
      write(w, value);
      EXPECT_EQ(w.written(), whole.out.size()) << whole.out.substr(0, 20);
      EXPECT_LE(w.out.size(), held) << whole.out.substr(0, 20);
      // When held equals the full size, the string fits and the output must match byte for byte.
      if (held == whole.out.size()) {
        EXPECT_EQ(w.out, whole.out);
      }
    }
  };
  // The second text is only 400 bytes, but each 0x01 escapes to six characters, about 2400 in all,
  // which is over a held of 1000.
  for (const std::string& text : {"q\"\x01 " + std::string(5000, 'x'), std::string(400, '\x01')}) {
    SCOPED_TRACE(text.size());
    check(text);
    check(std::string_view(text));
    check(std::filesystem::path(text));
    check(std::map<std::string, int>{{text, 1}});
    // Covers every kind of string the writer takes: string, string_view, path, map key and Value
    // string.
    check(Value::string(text));
  }
}

TEST(Record, DebugText) {
  Sample s;
  s.name = "a\t\"b\"\x01\xcc\x81";
  s.size = {1, 2, 3, 4};
  s.note = "n";
  // 1e20f prints in exponent form as 1e20.
  s.ratio = 1e20f;
  EXPECT_EQ(
      debug_text(s),
      "Sample { name: \"a\\t\\\"b\\\"\\u{1}\\u{301}\", size: Size { cols: 1, rows: 2, depth: Some(3), count: 4 }, "
      "note: Some(\"n\"), values: [], axis: Horizontal, ratio: 1e20 }");
  EXPECT_EQ(debug_text(Node{Split{Axis::Vertical, 0.5f}}), "Split { axis: Vertical, ratio: 0.5 }");
  EXPECT_EQ(debug_text(Node{Gone{}}), "Gone");
  EXPECT_EQ(debug_text(Node{Failed{"x"}}), "Failed(\"x\")");
  EXPECT_EQ(debug_text(std::optional<std::string>{}), "None");
  struct F {
    double value;
    const char* text;
  } floats[] = {{1.0, "1.0"},       {0.1, "0.1"},      {1e16, "1e16"}, {1e15, "1000000000000000.0"},
                {0.0001, "0.0001"}, {0.00001, "1e-5"}, {-0.0, "-0.0"}};
  for (const auto& f : floats) EXPECT_EQ(debug_text(f.value), f.text);
}

// A tuple reads only from an array of exactly its size. Too few is an invalid length and too many
// gives trailing characters.
TEST(Record, TuplesAndIntegerWidths) {
  using Prompt = std::tuple<bool, bool, std::optional<std::int32_t>>;
  EXPECT_TRUE(from_text<Prompt>("[true,false,null]"));
  EXPECT_EQ(text_read_error<Prompt>("[true,false]"),
            "invalid length 2, expected a tuple of size 3 at line 1 column 12");
  EXPECT_EQ(text_read_error<Prompt>("[true,false,0,1]"), "trailing characters at line 1 column 15");
  EXPECT_EQ(text_read_error<Prompt>(R"({"a":true})"),
            "invalid type: map, expected a tuple of size 3 at line 1 column 0");

  EXPECT_EQ(*from_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  // One past the u64 maximum is read as a floating point number, so it fails as a wrong type, not
  // as an out-of-range value.
  EXPECT_EQ(text_read_error<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(text_read_error<std::int32_t>("2147483648"),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(*from_text<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(text_read_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  // A quoted number is not taken as an integer.
  EXPECT_EQ(text_read_error<std::uint32_t>("\"1\""), "invalid type: string \"1\", expected u32 at line 1 column 3");
}

}  // namespace
}  // namespace orvane_core::base::json

namespace orvane_core::base::json {
namespace {

// Profile contains itself through Box inside an optional. A missing id comes from Uuid::new_v4,
// and missing secrets default to an empty map.
struct Profile {
  Uuid id;
  std::optional<Box<Profile>> jump;
  std::map<std::string, std::string> secrets;
  static constexpr auto json_record() {
    return record<Profile>("Profile", field("id", &Profile::id).or_else(Uuid::new_v4), field("jump", &Profile::jump),
                           field("secrets", &Profile::secrets).or_default());
  }
};

TEST(Record, UuidsBoxesAndMaps) {
  // The id comes braced and in upper case. The nested profile has no id, so it gets a fresh one,
  // and its repeated key "k" keeps the later "b".
  auto p =
      from_text<Profile>(R"({"id":"{67E55044-10B1-426F-9247-BB680E5FE0C8}","jump":{"secrets":{"k":"a","k":"b"}}})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  ASSERT_TRUE(p->jump);
  EXPECT_EQ((*p->jump)->secrets.at("k"), "b");  // the later duplicate wins
  EXPECT_FALSE((*p->jump)->id.is_nil());        // a fresh id when none came
  // The copy is changed through its own Box, and the original's nested map must stay "b".
  Profile copy = *p;
  (*copy.jump)->secrets["k"] = "c";
  EXPECT_EQ((*p->jump)->secrets.at("k"), "b");  // copies are deep
  // The nested profile's generated id is spliced into the expected text, and its absent jump is
  // written as null.
  EXPECT_EQ(*to_text(*p), R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","jump":{"id":")" +
                              (*p->jump)->id.to_string() + R"(","jump":null,"secrets":{"k":"b"}},"secrets":{}})");

  EXPECT_EQ(text_read_error<Profile>(R"({"id":7})"),
            "invalid type: integer `7`, expected a formatted UUID string at line 1 column 7");
  // 35 characters is one hex digit short of the hyphenated form, and the column lands on the
  // closing quote.
  EXPECT_EQ(text_read_error<Profile>(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c"})"),
            "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 35 "
            "characters at line 1 column 43");
  EXPECT_EQ(text_read_error<Profile>(R"({"secrets":{"k":null}})"),
            "invalid type: null, expected a string at line 1 column 20");
}

// Whatever reading builds is paid for from the text's budget as it is built:
// with just the budget a read takes it succeeds, with one byte less it fails
// with OVER_BUDGET, and nothing is read past the failure.
TEST(Record, ReadingIsBoundedByItsBudget) {
  struct Case {
    const char* name;
    std::string text;
    std::function<bool(Reader&)> read;
  };
  // reads(T{}) gives a reader for type T. A read counts as success only if read_text and then
  // finish both succeed.
  auto reads = [](auto type) {
    return [](Reader& r) {
      decltype(type) out{};
      return read_text(r, out) && r.finish();
    };
  };
  const std::vector<Case> cases = {
      {"a value tree", R"([[],{"a long key of many bytes":"a long text of many bytes"},[1,2,3]])",
       [](Reader& r) {
         Value v;
         return r.parse_value(v) && r.finish();
       }},
      {"lists of lists", "[[],[1],[1,2],[1,2,3],[1,2,3,4]]", reads(std::vector<std::vector<std::uint64_t>>{})},
      {"texts", R"(["short","a text longer than a string keeps inside itself"])", reads(std::vector<std::string>{})},
      {"records", R"([{"name":"n","size":{"cols":1,"rows":2}},{"name":"m","size":[3,4,null,1],"values":[5,6]}])",
       reads(std::vector<Sample>{})},
      {"maps, boxes and paths", R"({"secrets":{"a":"b","c":"d"},"jump":{"secrets":{}}})", reads(Profile{})},
      {"paths", R"(["/a/path/long/enough/to/be/kept/apart"])", reads(std::vector<std::filesystem::path>{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::size_t plenty = 1 << 20;
    // A budget of 1 MiB is more than any case uses, so the amount consumed measures exactly what
    // the read costs.
    Reader measure(c.text, plenty);
    ASSERT_TRUE(c.read(measure)) << measure.take_error().to_string();
    // needed is the budget this read consumed, as measured with plenty.
    const std::size_t needed = plenty - measure.budget_left();
    EXPECT_GT(needed, 0u);
    // With exactly that budget the read succeeds and leaves nothing.
    Reader enough(c.text, needed);
    EXPECT_TRUE(c.read(enough));
    EXPECT_EQ(enough.budget_left(), 0u);
    // One byte less must fail with the over-budget error rather than any other.
    Reader short_of_it(c.text, needed - 1);
    EXPECT_FALSE(c.read(short_of_it));
    const Error error = short_of_it.take_error();
    EXPECT_TRUE(is_over_budget(error)) << error.to_string();
    EXPECT_EQ(error.message(), OVER_BUDGET);
  }
  // A text's own budget: 64 MiB and four bytes a byte.
  EXPECT_EQ(Reader(std::string(1000, ' ')).budget_left(), (std::size_t{64} << 20) + 4000);
}

}  // namespace
}  // namespace orvane_core::base::json
