// The client against servers that answer without end or beyond measure: a
// route negotiation that never ends ends at its limit, and a reply too
// large to hold ends the command with one line instead of taking the
// machine's memory.

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standin_server.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;

// `item(i)` for i from 0 to n - 1, comma-separated, between `head` and `tail`.
std::string listing(const std::string& head, std::size_t n, const std::function<std::string(std::size_t)>& item,
                    const std::string& tail) {
  std::string out = head;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item(i);
  }
  return out + tail;
}

// Each case waits out the 60 s limit of the negotiation, side by side; the
// bound leaves room for a starved machine. The floods of prompts that want
// answers never read them, so the client's answers stop being written: the
// same limit covers those writes.
TEST(CliHostileServer, RouteNegotiationEndsAtOneLimit) {
  struct Case {
    std::string faults;
    // What the stand-in journals once its fault is under way; empty for none.
    std::string journaled;
  };
  const std::vector<Case> cases = {
      {"route prompt-every 1000\n", ""},
      {"route prompt-flood\n", ""},
      {"route auth-flood\n", "route answers left unread"},
      {"route install-flood\n", "route answers left unread"},
  };
  std::vector<testing::Finished> runs(cases.size());
  std::vector<std::string> journals(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      StandInServer near;
      near.write_config_file("links", "u@far:22 - ssh\n");
      near.write_config_file("standin-faults", cases[i].faults);
      runs[i] = near.orvane({"-m", "u@far:22", "status"}, {}, 300s);
      journals[i] = near.journal();
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].faults);
    EXPECT_FALSE(runs[i].timed_out);
    EXPECT_EQ(runs[i].exit_code, 1);
    EXPECT_EQ(runs[i].stdout_text, "");
    EXPECT_EQ(runs[i].stderr_text,
              "orvane: routing to machine 'u@far:22' through the local server: the local server did not go on with "
              "the route within 60s\n");
    EXPECT_NE(journals[i].find(cases[i].journaled), std::string::npos);
  }
}

// Replies whose records take many times their size in memory: past the
// budget (64 MiB and four bytes a byte of the reply) the command ends with
// one line; the same shapes a little smaller are listed.
TEST(CliHostileServer, RepliesTooLargeToHold) {
  struct Case {
    std::string name;
    std::string request;
    std::string reply;
    std::vector<std::string> args;
    std::string message;
    // What ends it instead when a starved machine cannot read the reply
    // within the request's own deadline: a bound all the same.
    std::string timed_out;
  };
  // A workspace given by no field at all is three bytes of the reply.
  auto workspaces = [](std::size_t n) {
    return listing(R"({"ok":{"machine_tree":{"workspaces":[)", n, [](std::size_t) { return std::string("{}"); },
                   R"(],"panes":[]}}})");
  };
  auto pane_list = [](std::size_t n) {
    return listing(
        "[", n, [](std::size_t i) { return "[" + std::to_string(i) + R"(,null,"",null,true])"; }, "]");
  };
  auto procs = [](std::size_t n) {
    return listing(R"({"procs":[)", n, [](std::size_t) { return std::string(R"([1,"",0])"); },
                   R"(],"ports":[],"probe":{"state":"ok"}})");
  };
  const std::string too_large = "the server's reply is too large to hold";
  const std::vector<Case> cases = {
      {"workspaces",
       "machine_get",
       workspaces((1 << 18) + 1),
       {"ls"},
       too_large,
       "control request 1 timed out after 10s"},
      {"panes",
       "List",
       pane_list(600'000),
       {"pane", "ls", "--all"},
       "asking the server for its running panes: " + too_large,
       "asking the server for its running panes: no answer to List within 15s"},
      {"processes",
       "QueryProcs",
       procs((1 << 20) + (1 << 18)),
       {"procs", "%1"},
       too_large,
       "no answer to QueryProcs within 15s"},
  };
  StandInServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.write_config_file("standin-faults", c.request + " canned\n");
    server.write_config_file("canned-" + c.request, c.reply);
    // Reading megabytes under the sanitizers on a starved core takes a while.
    auto done = server.orvane(c.args, {}, 300s);
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_EQ(done.stdout_text, "");
    EXPECT_TRUE(done.stderr_text == "orvane: " + c.message + "\n" || done.stderr_text == "orvane: " + c.timed_out + "\n")
        << done.stderr_text;
  }
  // Within the budget the same shapes are listed, one line each.
  server.write_config_file("standin-faults", "List canned\n");
  server.write_config_file("canned-List", pane_list(5000));
  auto listed = server.orvane({"pane", "ls", "--all"});
  EXPECT_EQ(listed.exit_code, 0) << listed.stderr_text;
  EXPECT_EQ(std::count(listed.stdout_text.begin(), listed.stdout_text.end(), '\n'), 1 + 5000 + 2);
  EXPECT_TRUE(listed.stdout_text.starts_with("PANE   WS  OWNER  CWD  LIVE\n%0     -   -      -    yes\n"))
      << listed.stdout_text.substr(0, 200);
}

}  // namespace
}  // namespace orvane_core::e2e
