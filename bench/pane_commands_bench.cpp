// `orvane send` of 1 MiB of text into a stand-in pane whose program reads it
// into /dev/null, against writing the same bytes to a pseudo-terminal
// directly; and the command path of `orvane run -- true` in process (the
// whole program is timed by bench/pane_commands.sh).

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "backend/real.h"
#include "commands/send.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/process.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace {

namespace base = orvane_core::base;
namespace pane = orvane_core::client::pane;
using namespace std::chrono_literals;

// One mebibyte, 1,048,576 bytes: what each iteration of both benchmarks writes, and the unit
// SetBytesProcessed counts in.
constexpr std::size_t TEXT_SIZE = std::size_t{1} << 20;

// Repeats a 55-byte line and cuts the last copy: for 1,048,576 bytes that is 19,065 whole lines
// (1,048,575 bytes) and then a single "t".
std::string text_of_size(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "the quick brown fox jumps over the lazy dog 0123456789\n";
  text.resize(size);
  return text;
}

// A stand-in server on a fresh configuration directory, which the client
// library then finds through orvane_CONFIG_DIR.
class StandIn {
 public:
  // Runs before timing starts; it polls for a version reply up to 500 times, sleeping 10 ms after
  // each miss, so it waits about 5 seconds at most.
  StandIn() {
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("orvane_CONFIG_DIR", dir_.c_str(), 1);
    base::SpawnSpec setup;
    setup.program = ORVANE_STANDIN_SERVER;
    setup.args = {"--daemon", "--config-dir", dir_.string(), "--idle-exit", "120"};
    auto child = base::spawn(setup);
    if (!child) std::abort();
    child_ = std::move(*child);
    for (int i = 0; i < 500 && !client().version(); ++i) std::this_thread::sleep_for(10ms);
  }
  // terminate is given 2000 ms and its result is ignored; the temporary directory is removed
  // either way.
  ~StandIn() {
    (void)child_.terminate(2000ms);
    std::filesystem::remove_all(dir_);
  }
  pane::PaneClient client() const {
    return pane::PaneClient(pane::PaneClient::Socket{orvane_core::daemon::transport::imp_unix::socket_path_for(dir_)});
  }

 private:
  std::filesystem::path dir_;
  base::Child child_;
};

void BM_SendMiBThroughTheServer(benchmark::State& state) {
  StandIn server;
  // The pane's program puts its terminal in raw mode without echo and discards what it reads, so
  // the pane only consumes input.
  orvane_core::daemon::protocol::ShellSpec reader{"sh", {"-c", "stty raw -echo && exec cat > /dev/null"}, false};
  auto session = server.client().spawn(std::nullopt, {120, 30, 8, 16}, reader, std::nullopt, std::nullopt);
  if (!session) std::abort();
  const std::string id = "%" + std::to_string(session->pane_id());
  if (!std::move(*session).detach()) std::abort();
  std::this_thread::sleep_for(300ms);  // the terminal goes raw first
  const std::string text = text_of_size(TEXT_SIZE);
  for (auto _ : state) {
    // A new backend is built in every iteration, so its setup counts in each timed send, as it
    // would for one command call.
    orvane::backend::real::RealBackend backend(std::nullopt);
    auto sent = orvane::commands::send(orvane::cli::SendArgs{id, text, false, {}}, {}, backend);
    if (!sent) {
      state.SkipWithError(sent.error().to_string().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TEXT_SIZE));
}
// Real time rather than CPU time, because most of the work runs in the server and pane processes,
// which this thread's CPU clock does not see.
BENCHMARK(BM_SendMiBThroughTheServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_WriteMiBToAPty(benchmark::State& state) {
  int master = -1;
  // The child side of the pseudo-terminal runs the same discarding shell command as the pane
  // above, so both benchmarks feed an identical reader.
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) std::abort();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", "stty raw -echo && exec cat > /dev/null", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The same pause as in the server benchmark, so raw, no-echo mode is set before the first write
  // and nothing is echoed back to the master.
  std::this_thread::sleep_for(300ms);
  const std::string text = text_of_size(TEXT_SIZE);
  for (auto _ : state) {
    if (!base::write_all(master, text)) std::abort();
  }
  // Teardown comes after the count: the master is closed and the reader is killed and reaped with
  // waitpid, so no zombie is left.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TEXT_SIZE));
  ::close(master);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_WriteMiBToAPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
