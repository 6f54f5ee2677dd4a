// Report printing, with standard output caught in a pipe.

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "entry.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"

namespace orvane {
namespace {

using orvane_core::base::json::Value;

// Flushes stdio first, so bytes buffered earlier do not land in the pipe. Next it points
// descriptor 1 at the pipe and runs emit, then restores descriptor 1 from the saved copy. Closing
// the write end lets read_all reach end of file.
std::string printed(commands::Report report, bool json, bool quiet) {
  std::fflush(stdout);
  auto pipe = orvane_core::base::make_pipe().value();
  orvane_core::base::UniqueFd saved(::dup(STDOUT_FILENO));
  ::dup2(pipe.second.get(), STDOUT_FILENO);
  emit(std::move(report), json, quiet);
  ::dup2(saved.get(), STDOUT_FILENO);
  pipe.second.reset();
  std::string out;
  (void)orvane_core::base::read_all(pipe.first.get(), out);
  return out;
}

// Text gains a line feed only when it lacks one. Empty text prints nothing, even with a JSON
// value, when JSON is not asked for.
TEST(Emit, TextGetsOneFinalLineFeed) {
  EXPECT_EQ(printed({"abc", Value()}, false, false), "abc\n");
  EXPECT_EQ(printed({"abc\n", Value()}, false, false), "abc\n");
  EXPECT_EQ(printed({"", Value::u64(1)}, false, false), "");
}

// With JSON asked for, the value is printed compact on one line and the text is ignored; a null
// value prints nothing.
TEST(Emit, JsonIsOneCompactLineAndNullPrintsNothing) {
  Value object = Value::object();
  object.push("workspaces", Value::array());
  EXPECT_EQ(printed({"text", object}, true, false), "{\"workspaces\":[]}\n");
  EXPECT_EQ(printed({"text", Value()}, true, false), "");
}

TEST(Emit, QuietPrintsNothingEvenWithJson) {
  EXPECT_EQ(printed({"text", Value::u64(1)}, true, true), "");
  EXPECT_EQ(printed({"text", Value::u64(1)}, false, true), "");
}

}  // namespace
}  // namespace orvane
