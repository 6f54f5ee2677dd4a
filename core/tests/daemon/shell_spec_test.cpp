/*
 * Checks reading and writing a ShellSpec wrapped in std::optional, so that JSON null maps to no
 * spec, and pins the exact error text for rejected input.
 */
#include "orvane_core/daemon/shell_spec.h"

#include <optional>

#include <gtest/gtest.h>

namespace orvane_core::daemon::protocol {
namespace {

using base::json::from_text;
using base::json::to_text;
using Spec = std::optional<ShellSpec>;

// The extra key is ignored, a missing args becomes an empty list with args_are_orvane_defaults
// false, and the one-element array form reads to the same value as the object form.
TEST(ShellSpec, ReadsAndWrites) {
  EXPECT_FALSE(*from_text<Spec>("null"));
  EXPECT_EQ(*to_text(Spec{}), "null");
  auto zsh = from_text<Spec>(R"({"program":"zsh","extra":1})");
  ASSERT_TRUE(zsh && *zsh);
  EXPECT_EQ(*to_text(*zsh), R"({"program":"zsh","args":[],"args_are_orvane_defaults":false})");
  EXPECT_EQ(*from_text<Spec>(R"(["zsh"])"), *zsh);
  EXPECT_EQ(base::json::debug_text(**zsh),
            R"(ShellSpec { program: "zsh", args: [], args_are_orvane_defaults: false })");
  ShellSpec make{"make", {"-l", "bash"}, false};
  EXPECT_EQ(*to_text(make), R"({"program":"make","args":["-l","bash"],"args_are_orvane_defaults":false})");
}

// Args may be absent but not null, the array form takes at most three elements, and a repeated key
// is refused.
TEST(ShellSpec, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"args":["-l"]})", "missing field `program` at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct ShellSpec with 3 elements at line 1 column 2"},
      {R"({"program":"zsh","args":null})", "invalid type: null, expected a sequence at line 1 column 28"},
      {R"({"program":"a","program":"b"})", "duplicate field `program` at line 1 column 25"},
      {R"(["a",[],false,1])", "trailing characters at line 1 column 15"},
      {R"(true)", "invalid type: boolean `true`, expected struct ShellSpec at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Spec>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
