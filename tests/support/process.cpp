/*
 * Spawns test programs through base::spawn and brings them to a bounded end. run() builds on
 * start(): it feeds stdin_text and drains stdout and stderr with poll until every pipe closes or
 * the deadline passes. It then waits for the exit status in whatever time is left, and terminates
 * the child if none comes. start_unowned() and wait_bounded() pair up for processes the test
 * follows by pid rather than through a Child.
 */
#include "support/process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace orvane_core::testing {

base::Result<base::Child> start(const Launch& launch) {
  base::SpawnSpec setup;
  setup.program = launch.argv.at(0);
  setup.args.assign(launch.argv.begin() + 1, launch.argv.end());
  setup.env = launch.env;
  setup.working_dir = launch.working_dir;
  setup.in = base::Stdio::pipe();
  // When a file is given, output goes there and run() has no pipe to read for that stream.
  setup.out = launch.stdout_file ? base::Stdio::to_file(*launch.stdout_file) : base::Stdio::pipe();
  setup.err = launch.stderr_file ? base::Stdio::to_file(*launch.stderr_file) : base::Stdio::pipe();
  return base::spawn(setup);
}

pid_t start_unowned(const Launch& launch) {
  base::SpawnSpec setup;
  setup.program = launch.argv.at(0);
  setup.args.assign(launch.argv.begin() + 1, launch.argv.end());
  setup.env = launch.env;
  setup.working_dir = launch.working_dir;
  if (launch.stdout_file) setup.out = base::Stdio::to_file(*launch.stdout_file);
  if (launch.stderr_file) setup.err = base::Stdio::to_file(*launch.stderr_file);
  base::Result<base::Child> child = base::spawn(setup);
  // Detaching hands the bare pid to the caller, which wait_bounded can then reap.
  return child ? child->detach() : -1;
}

std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    // waitpid gives 0 while the process still runs, and a negative value when there is nothing to
    // wait for, such as a pid already reaped.
    if (ended < 0) return std::nullopt;
    // At the limit the process is killed and reaped, so no zombie outlives the call.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    ::usleep(10000);
  }
}

Finished run(const Launch& launch, std::chrono::milliseconds limit) {
  Finished finished;
  base::Result<base::Child> child = start(launch);
  if (!child) {
    finished.stderr_text = "cannot start " + launch.argv.at(0) + ": " + child.error().to_string();
    return finished;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string_view input = launch.stdin_text;
  // With no input, stdin is closed at once, so the child reads end of file instead of blocking.
  if (input.empty()) child->stdin_pipe.reset();
  // Index i is the stream number: 0 is written from input, 1 and 2 are read into the matching
  // sink. A pipe reset to empty drops out of the poll set.
  base::UniqueFd* pipes[3] = {&child->stdin_pipe, &child->stdout_pipe, &child->stderr_pipe};
  std::string* sinks[3] = {nullptr, &finished.stdout_text, &finished.stderr_text};
  char buffer[65536];
  for (;;) {
    pollfd fds[3];
    int which[3];
    nfds_t count = 0;
    for (int i = 0; i < 3; ++i) {
      if (!*pipes[i]) continue;
      fds[count] = {pipes[i]->get(), static_cast<short>(i == 0 ? POLLOUT : POLLIN), 0};
      which[count++] = i;
    }
    // All three streams are closed, so everything is collected.
    if (count == 0) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      finished.timed_out = true;
      break;
    }
    // An interrupted poll just goes round again; any other poll error stops collecting and falls
    // through to the wait.
    if (::poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      if (i == 0) {
        const ssize_t put = ::write(pipes[0]->get(), input.data(), input.size());
        if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
        // Once all input is written, or the write fails, stdin is closed so the child sees end of
        // file.
        if (put < 0 || input.empty()) pipes[0]->reset();
        continue;
      }
      const ssize_t got = ::read(pipes[i]->get(), buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipes[i]->reset();
      }
    }
  }
  std::optional<int> status;
  if (!finished.timed_out) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The wait is given only the time left, and an error from wait_for is treated like no status.
    status = child->wait_for(std::max(left, std::chrono::milliseconds(0))).value_or(std::nullopt);
  }
  if (!status) {
    finished.timed_out = true;
    // terminate() gets no grace time, and the status it returns still fills exit_code or signal
    // below.
    status = child->terminate(std::chrono::milliseconds(0));
  }
  if (WIFEXITED(*status)) finished.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) finished.signal = WTERMSIG(*status);
  return finished;
}

}  // namespace orvane_core::testing
