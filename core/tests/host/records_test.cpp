/*
 * Checks the JSON and debug forms of the host records and the shell inventory. Records may be read
 * as objects with named fields or as arrays in field order. Missing required fields and duplicate
 * keys are refused with the position of the problem. An optional mtime may be absent or null. Byte
 * fields are base64 strings in JSON but decimal lists in debug text. Shell entries fill in two
 * flags that the input leaves out.
 */
#include "orvane_core/host/records.h"

#include <gtest/gtest.h>

#include "orvane_core/core/shells.h"

namespace orvane_core::host {
namespace {

using base::json::debug_text;
using base::json::from_text;
using base::json::to_text;

// ignored has no default: an Entry without it is refused at the closing brace.
TEST(HostRecords, Reading) {
  EXPECT_EQ(from_text<Entry>(R"({"name":"a","is_dir":true,"is_symlink":false})").error().message(),
            "missing field `ignored` at line 1 column 45");
  const Meta no_time{true, false, 3, std::nullopt, false};
  EXPECT_EQ(from_text<Meta>(R"({"is_dir":true,"is_symlink":false,"len":3,"readonly":false})").value(), no_time);
  EXPECT_EQ(from_text<Meta>(R"({"is_dir":true,"is_symlink":false,"len":3,"mtime":null,"readonly":false})").value(),
            no_time);
  EXPECT_EQ(from_text<Meta>("[true,false,0,null,false]").value(), (Meta{true, false, 0, std::nullopt, false}));
  // stdout and stderr are base64 strings: "" gives no bytes and "QQ==" gives 0x41; a null status
  // reads as no status.
  EXPECT_EQ(from_text<Output>(R"({"status":null,"stdout":"","stderr":"QQ=="})").value(),
            (Output{std::nullopt, {}, {0x41}}));
  // stdout is required even when status and stderr are given.
  EXPECT_EQ(from_text<Output>(R"({"status":1,"stderr":""})").error().message(),
            "missing field `stdout` at line 1 column 24");
  EXPECT_EQ(from_text<MTime>("7").error().message(),
            "invalid type: integer `7`, expected struct MTime at line 1 column 1");
  // A repeated key is refused at its second occurrence rather than one value replacing the other.
  EXPECT_EQ(from_text<Entry>(R"({"name":"a","name":"b"})").error().message(),
            "duplicate field `name` at line 1 column 19");
}

TEST(HostRecords, WritingAndDebugText) {
  const Output out{0, {1, 2}, {}};
  // The bytes {1, 2} are written as the padded base64 text "AQI=".
  EXPECT_EQ(to_text(out).value(), R"({"status":0,"stdout":"AQI=","stderr":""})");
  // Debug text shows the status as Some(0) and the byte fields as decimal lists, unlike the JSON
  // form.
  EXPECT_EQ(debug_text(out), "Output { status: Some(0), stdout: [1, 2], stderr: [] }");
  const Meta meta{false, true, 10, MTime{-2, 750000000}, true};
  // Writing then reading keeps a negative mtime and every other field intact.
  EXPECT_EQ(from_text<Meta>(to_text(meta).value()).value(), meta);
  EXPECT_EQ(debug_text(std::vector<SearchHit>{{"a", "/x/a", false, true}}),
            "[SearchHit { name: \"a\", path: \"/x/a\", is_dir: false, ignored: true }]");
}

// Neither flag is in the input: args_are_orvane_defaults reads as true and user_authored as false.
// args has no such default.
TEST(ShellRecords, DefaultsOfTheDetectedShell) {
  using core::shells::DetectedShell;
  using core::shells::ShellInventory;
  const auto inv =
      from_text<ShellInventory>(R"({"default_name":"zsh","shells":[{"label":"zsh","program":"/bin/zsh","args":[]}]})");
  ASSERT_TRUE(inv.has_value());
  EXPECT_TRUE(inv->shells[0].args_are_orvane_defaults);
  EXPECT_FALSE(inv->shells[0].user_authored);
  EXPECT_EQ(from_text<DetectedShell>(R"({"label":"x","program":"y"})").error().message(),
            "missing field `args` at line 1 column 27");
  // The array form of ShellInventory needs exactly its two fields, default_name and shells.
  EXPECT_EQ(from_text<ShellInventory>("[]").error().message(),
            "invalid length 0, expected struct ShellInventory with 2 elements at line 1 column 2");
}

}  // namespace
}  // namespace orvane_core::host
