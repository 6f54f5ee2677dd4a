#pragma once
// The fakes of the tests of run, send, new, split and wait: a clock that moves
// only when a command sleeps, and a backend with the pane operations these
// commands use, answered from scripts.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "commands/clock.h"
#include "commands/fake_backend.h"
#include "orvane_core/base/json.h"

namespace orvane::testing {

using orvane_core::base::Error;
using orvane_core::daemon::protocol::PaneProcs;

// Time moves only when the command sleeps (or a test moves it).
class FakeClock final : public commands::Clock {
 public:
  time_point at = time_point(std::chrono::hours(1));
  std::vector<std::chrono::nanoseconds> sleeps;
  std::vector<std::string>* log = nullptr;
  time_point now() override { return at; }
  void sleep(std::chrono::nanoseconds duration) override {
    sleeps.push_back(duration);
    if (log)
      log->push_back("sleep " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    at += duration;
  }
};

// The fake with the pane operations these commands use, answered from
// scripts: agent states and machine trees per call (the last one repeats).
class PaneFake : public orvane::testing::FakeBackend {
 public:
  std::vector<std::string> log;              // "input 3 hello", "spawn ...", control request names
  std::optional<std::size_t> failing_input;  // the index of the send that fails
  std::deque<orvane_core::base::Result<ReplyOk>> agent_states;
  std::deque<orvane_core::base::Result<ReplyOk>> machines;
  std::deque<orvane_core::base::Result<PaneProcs>> procs_replies;
  std::vector<std::chrono::milliseconds> limits;  // of bounded requests
  std::uint64_t next_pane = 40;
  std::optional<std::int32_t> exit_code = 0;
  std::vector<backend::RunSpec> spawned;
  std::size_t inputs = 0;

  backend::Result<ReplyOk> control(ControlRequest request) override {
    std::string name(request.name());
    log.push_back(name);
    if (name == "AgentStates" && !agent_states.empty()) return next(agent_states);
    if (name == "MachineGet" && !machines.empty()) return next(machines);
    return FakeBackend::control(std::move(request));
  }
  backend::Result<ReplyOk> control_within(ControlRequest request, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return control(std::move(request));
  }
  backend::Result<PaneProcs> procs(std::uint64_t pane) override {
    log.push_back("procs " + std::to_string(pane));
    if (procs_replies.empty()) return fail(ErrorKind::Other, "no procs scripted");
    return next(procs_replies);
  }
  backend::Result<PaneProcs> procs_within(std::uint64_t pane, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return procs(pane);
  }
  backend::Status send_input(std::uint64_t pane, std::span<const std::uint8_t> bytes) override {
    std::string text(bytes.begin(), bytes.end());
    log.push_back("input " + std::to_string(pane) + " " + text);
    if (failing_input && inputs == *failing_input) {
      ++inputs;
      return fail(Error(ErrorKind::ConnectionReset, "Connection reset by peer (os error 104)")
                      .add_context("sending input to pane %" + std::to_string(pane)));
    }
    ++inputs;
    return {};
  }
  backend::Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                             std::optional<std::string> cwd) override {
    log.push_back("shell " + ws.to_string().substr(0, 8) + " " + cwd.value_or("-"));
    return next_pane++;
  }
  backend::Result<std::uint64_t> run_spawn(backend::RunSpec command) override {
    log.push_back("run_spawn");
    spawned.push_back(command);
    return next_pane;
  }
  backend::Result<std::optional<std::int32_t>> run_wait() override {
    log.push_back("run_wait");
    return exit_code;
  }

 private:
  template <class T>
  static T next(std::deque<T>& script) {
    T out = script.front();
    if (script.size() > 1) script.pop_front();
    return out;
  }
};

// A machine of two workspaces whose first tabs both hold pane 5; WS_ID is the first.
inline constexpr const char* WS_ID = "11111111-2222-4333-8444-555555555555";
inline const std::string ONE_WS_MACHINE =
    R"({"ok":{"machine_tree":{"workspaces":[{"id":"11111111-2222-4333-8444-555555555555","name":"alpha","last_active":0,)"
    R"("tabs":[{"id":"aaaaaaaa-0000-4000-8000-000000000001","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":5}}}],)"
    R"("active_tab":null},{"id":"22222222-2222-4333-8444-555555555555","name":"beta","last_active":0,)"
    R"("tabs":[{"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":5}}}],)"
    R"("active_tab":null}],"panes":[{"id":5,"cwd":"/src/app","title":"","live":true}]}}})";

}  // namespace orvane::testing
