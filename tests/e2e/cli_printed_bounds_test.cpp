// The client against replies that would print many times their size: one
// long string that many rows share, deep process trees, long lists of tiny
// items. What a command builds is bounded by what it prints, and what it
// prints by 64 MiB: past that it ends with status 1 and one line, having
// printed nothing. Outside the sanitizers each run is held to an address
// space that a command building a copy per row would run out of.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin_server.h"
#include "support/sanitizer.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Finished;
using testing::Launch;

const std::string WS = "11111111-2222-4333-8444-555555555555";
const std::string TOO_LONG = "orvane: the output would be longer than 64 MiB\n";

std::string joined(std::size_t n, const std::function<std::string(std::size_t)>& item) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item(i);
  }
  return out;
}

std::string tab_id(std::size_t i) {
  std::string digits = std::to_string(i);
  return "aaaaaaaa-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Workspace W of `tabs` one-pane tabs, every one showing pane 1, whose
// working directory is `cwd`.
std::string shared_workspace(std::size_t tabs) {
  return R"({"id":")" + WS + R"(","name":"W","tabs":[)" +
         joined(tabs, [](std::size_t i) { return R"({"id":")" + tab_id(i) + R"(","root":{"Leaf":{"pane":1}}})"; }) +
         "]}";
}
std::string shared_machine(std::size_t tabs, const std::string& cwd) {
  return R"({"ok":{"machine_tree":{"workspaces":[)" + shared_workspace(tabs) + R"(],"panes":[{"id":1,"cwd":")" + cwd +
         R"(","live":true}]}}})";
}

// The client with at most `limit_mb` of address space where that can hold.
Finished bounded(const StandInServer& server, const std::vector<std::string>& args, int limit_mb) {
#ifdef ORVANE_UNDER_SANITIZER
  (void)limit_mb;
  return server.orvane(args, {}, 300s);
#else
  Launch launch;
  // One malloc arena, so that the reader thread reserves none of its own.
  launch.env["MALLOC_ARENA_MAX"] = "1";
  launch.argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(limit_mb << 10) + " && exec \"$0\" \"$@\"",
                 ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env["orvane_CONFIG_DIR"] = server.config_dir().string();
  launch.env["orvane_PANE"] = std::nullopt;
  launch.env["orvane_WS"] = std::nullopt;
  return testing::run(launch, 300s);
#endif
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  // Empty: the run succeeds, printing `lines` lines.
  std::string error;
  std::size_t lines = 0;
};

void expect_each(const StandInServer& server, const std::vector<Case>& cases, int limit_mb) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished done = bounded(server, c.args, limit_mb);
    EXPECT_FALSE(done.timed_out);
    if (c.error.empty()) {
      EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
      EXPECT_EQ(done.stderr_text, "");
      EXPECT_EQ(static_cast<std::size_t>(std::count(done.stdout_text.begin(), done.stdout_text.end(), '\n')), c.lines);
    } else {
      EXPECT_EQ(done.exit_code, 1);
      EXPECT_EQ(done.stderr_text, c.error);
      EXPECT_EQ(done.stdout_text, "");
    }
  }
}

// A 256 KiB working directory shown by 300 tabs would print 75 MiB in every
// listing; by 60 tabs, 15 MiB. Neither is copied once per tab.
TEST(CliPrintedBounds, OneLongStringSharedByManyRows) {
  const std::string cwd = "/" + std::string(256 << 10, 'd');
  StandInServer server;
  server.write_config_file("standin-faults", "machine_get canned\nworkspace_tree canned\n");
  server.write_config_file("canned-machine_get", shared_machine(300, cwd));
  server.write_config_file("canned-workspace_tree", R"({"ok":{"workspace_tree":)" + shared_workspace(300) + "}}");
  expect_each(server,
              {
                  {"pane ls", {"pane", "ls"}, TOO_LONG},
                  {"pane ls --json", {"--json", "pane", "ls"}, TOO_LONG},
                  {"tab ls", {"tab", "ls", "W"}, TOO_LONG},
                  {"tab ls --json", {"--json", "tab", "ls", "W"}, TOO_LONG},
                  {"ws tree", {"ws", "tree", "W"}, TOO_LONG},
                  // Only the tree's JSON is built, which names no directory.
                  {"ws tree --json", {"--json", "ws", "tree", "W"}, "", 1},
              },
              60);

  server.write_config_file("canned-machine_get", shared_machine(60, cwd));
  server.write_config_file("canned-workspace_tree", R"({"ok":{"workspace_tree":)" + shared_workspace(60) + "}}");
  expect_each(server,
              {
                  {"pane ls", {"pane", "ls"}, "", 61},
                  {"pane ls --json", {"--json", "pane", "ls"}, "", 1},
                  {"tab ls", {"tab", "ls", "W"}, "", 61},
                  {"ws tree", {"ws", "tree", "W"}, "", 1 + 2 * 60},
              },
              100);
}

// A tree of 20,000 leaves and as many pane records, and agents whose states
// name other panes than the layout's: joined through maps, listed whole.
TEST(CliPrintedBounds, JoinsOfLongLists) {
  constexpr std::size_t LEAVES = RUNS_AT_FULL_SIZE ? 20000 : 2000;
  std::function<std::string(std::size_t, std::size_t)> node = [&](std::size_t lo, std::size_t hi) {
    if (hi - lo == 1) return R"({"Leaf":{"pane":)" + std::to_string(lo) + "}}";
    const std::size_t mid = (lo + hi) / 2;
    return R"({"Split":{"axis":"vertical","ratio":0.5,"a":)" + node(lo, mid) + R"(,"b":)" + node(mid, hi) + "}}";
  };
  const std::string workspace = R"({"id":")" + WS + R"(","name":"W","tabs":[{"id":")" + tab_id(0) + R"(","root":)" +
                                node(0, LEAVES) + "}]}";
  const std::string panes = joined(LEAVES, [](std::size_t i) {
    return R"({"id":)" + std::to_string(i) + R"(,"cwd":"/x","live":true,"agent":{"agent":"Claude"}})";
  });
  StandInServer server;
  server.write_config_file("standin-faults", "machine_get canned\nworkspace_tree canned\nagent_states canned\n");
  server.write_config_file("canned-machine_get",
                           R"({"ok":{"machine_tree":{"workspaces":[)" + workspace + R"(],"panes":[)" + panes + "]}}}");
  server.write_config_file("canned-workspace_tree", R"({"ok":{"workspace_tree":)" + workspace + "}}");
  server.write_config_file("canned-agent_states", R"({"ok":{"agent_states":[)" + joined(LEAVES, [](std::size_t i) {
                                                    return R"({"pane_id":)" + std::to_string(LEAVES + i) +
                                                           R"(,"agent":"Claude","state":{"status":"idle"}})";
                                                  }) + "]}}");
  expect_each(server,
              {
                  // The workspace, its tab, the splits and the leaves.
                  {"ws tree", {"ws", "tree", "W"}, "", 2 + (LEAVES - 1) + LEAVES},
                  // The table; no hooks can be read here, so no hint.
                  {"agents", {"agents"}, "", 1 + LEAVES},
              },
              200);
}

// Process trees: 200,000 processes 255 levels deep would print 100 MiB of
// indentation; 1,600,000 of the shortest entries 98 MiB of JSON. Both end
// with the one line, the JSON no longer as an empty success.
TEST(CliPrintedBounds, ProcessListsThatPrintFarMoreThanTheirSize) {
  auto procs = [](std::size_t n, const std::string& item) {
    return R"({"procs":[)" + joined(n, [&](std::size_t) { return item; }) + R"(],"ports":[],"probe":{"state":"ok"}})";
  };
  StandInServer server;
  server.write_config_file("standin-faults", "QueryProcs canned\n");
  if (RUNS_AT_FULL_SIZE) {
    server.write_config_file("canned-QueryProcs", procs(200000, R"([1,"a",255])"));
    expect_each(server, {{"procs, deep", {"procs", "%1"}, TOO_LONG}}, 100);
    server.write_config_file("canned-QueryProcs", procs(1600000, R"([1,"",0])"));
    expect_each(server, {{"procs --json, tiny", {"--json", "procs", "%1"}, TOO_LONG}}, 600);
  }
  server.write_config_file("canned-QueryProcs", procs(1000, R"([1,"a",255])"));
  expect_each(
      server,
      {{"procs, within", {"procs", "%1"}, "", 1001}, {"procs --json, within", {"--json", "procs", "%1"}, "", 1}}, 100);
}

}  // namespace
}  // namespace orvane_core::e2e
