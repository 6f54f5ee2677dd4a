// Large hostile payloads are refused, or read, within a small allowance of
// memory beyond the payload itself. The decoder runs in a child process under
// an address-space limit, so a reader that built the whole document would
// fail for want of memory instead of refusing the payload.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/json.h"
#include "orvane_core/daemon/daemon_msg.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ASAN 1
#endif
#endif

namespace orvane_core::daemon::protocol {
namespace {

constexpr std::size_t PAYLOAD = std::size_t{64} << 20;
constexpr std::size_t ALLOWANCE = std::size_t{96} << 20;

std::vector<std::uint8_t> repeated(std::string_view head, std::string_view unit, std::string_view tail) {
  const std::size_t body = (PAYLOAD - head.size() - tail.size()) / unit.size() * unit.size();
  std::string units(unit);
  while (units.size() < body) units.append(units, 0, std::min(units.size(), body - units.size()));
  std::vector<std::uint8_t> out;
  out.reserve(head.size() + body + tail.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), units.begin(), units.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::size_t address_space_in_use() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct LimitCase {
  const char* name;
  std::uint8_t kind;
  std::vector<std::uint8_t> payload;
  // Empty: the payload reads.
  std::string error;
};

// Runs `body` in a child under the allowance: its status, or 128 + the
// signal that ended it (an abort when memory ran out unhandled).
template <class Body>
int in_child_with_allowance(Body&& body) {
  pid_t pid = fork();
  if (pid == 0) {
    const std::size_t limit = address_space_in_use() + ALLOWANCE;
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// 0: as expected; 1: decoded when it should not have; 2: another message.
int decode_in_child(LimitCase& c) {
  return in_child_with_allowance([&] {
    auto msg = DaemonMsg::from_frame(c.kind, std::move(c.payload));
    if (c.error.empty()) return msg ? 0 : 2;
    if (msg) return 1;
    return msg.error().message() == c.error ? 0 : 2;
  });
}

TEST(JsonLimits, LargeHostilePayloadsStayWithinTheirAllowance) {
#ifdef ORVANE_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  std::vector<LimitCase> cases;
  cases.push_back({"a list of numbers where panes belong", 7, repeated("[0", ",0", "]"),
                   "invalid type: integer `0`, expected struct PaneInfo at line 1 column 2"});
  cases.push_back(
      {"a long list under an unknown key", 7, repeated(R"([{"pane_id":1,"alive":true,"x":[0)", ",0", "]}]"), ""});
  cases.push_back({"a long list of empty lists where a number belongs", 7, repeated(R"([{"pane_id":[[])", ",[]", "]}]"),
                   "invalid type: sequence, expected u64 at line 1 column 12"});
  cases.push_back({"a title that never ends", 7, repeated(R"([{"pane_id":1,"alive":true,"title":")", "a", ""),
                   "EOF while parsing a string at line 1 column 67108864"});
  cases.push_back({"a long list where a tag's unit belongs", 10, repeated(R"({"kind":{"ssh":[0)", ",0", "]}}"),
                   "invalid type: sequence, expected unit at line 1 column 15"});
  // A detail held until its tag arrives is refused where the probe ends.
  auto held = repeated(R"({"procs":[],"ports":[],"probe":{"detail":[0)", ",0", R"(],"state":"unavailable"}})");
  const std::string held_error = "invalid type: sequence, expected a string at line 1 column " +
                                 std::to_string(held.size() - 1);
  cases.push_back({"a long detail before its tag", 50, std::move(held), held_error});
  for (LimitCase& c : cases) EXPECT_EQ(decode_in_child(c), 0) << c.name;
}

// A generic tree that does not fit is refused as an error; the process goes
// on. Past the text's budget it is refused before anything is built; within
// it, running out of the process's memory is refused all the same.
TEST(JsonLimits, AGenericTreeThatDoesNotFitIsRefused) {
#ifdef ORVANE_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  for (const auto& text :
       {repeated("[0", ",0", "]"), repeated("[[0]", ",[0]", "]"), repeated("{\"\":0", ",\"\":0", "}")}) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_EQ(in_child_with_allowance([&] {
                auto value = base::json::parse(view);
                if (value) return 1;
                return value.error().message() == "out of memory" || base::json::is_over_budget(value.error()) ? 0 : 2;
              }),
              0)
        << view.substr(0, 8);
  }
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
