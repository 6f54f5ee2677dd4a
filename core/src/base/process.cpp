/*
 * Starts child programs with posix_spawn and owns them until they are reaped. spawn turns a
 * SpawnSpec into file actions for the three standard streams, an optional working directory and
 * the closing of descriptors from 3 up. It resets the signal mask and dispositions, builds argv
 * and the environment, and hands the parent's pipe ends to the returned Child. Child holds the pid
 * until a wait reaps it or detach gives it up; destroying or overwriting a Child that still holds
 * one kills and reaps it. collect drains the output pipes, then waits, and describe_wait_status
 * renders the status as text.
 */
#include "orvane_core/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "orvane_core/base/file_io.h"

extern char** environ;

namespace orvane_core::base {

namespace {

// Owns one posix_spawn file actions object; copying is deleted so destroy runs once for each init.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { ::posix_spawnattr_init(&attr_); }
  ~Attributes() { ::posix_spawnattr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Variables go into a sorted map, so each name appears once and the child sees them in name order.
// emplace keeps the first environ entry for a repeated name. Each setup.env entry then sets a
// value, or removes the name when it holds none: with PATH in environ and {PATH, nullopt} in env,
// the child gets no PATH.
std::vector<std::string> environment_for(const SpawnSpec& setup) {
  std::map<std::string, std::string> variables;
  if (!setup.clear_env) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      if (equals == nullptr) continue;
      variables.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), equals + 1);
    }
  }
  for (const auto& [name, value] : setup.env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> text;
  text.reserve(variables.size());
  for (const auto& [name, value] : variables) text.push_back(name + "=" + value);
  return text;
}

// Adds the file action for one standard stream; a pipe's parent end goes to
// `parent_end`, its child end is kept alive in `child_end` until the spawn.
int add_stdio(FileActions& actions, int target, const Stdio& stdio, UniqueFd& parent_end, UniqueFd& child_end,
              int& open_error) {
  switch (stdio.kind) {
    case Stdio::Kind::Inherit: return 0;
    case Stdio::Kind::Null:
      return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                0);
    case Stdio::Kind::File:
      return ::posix_spawn_file_actions_addopen(actions.get(), target, stdio.file.c_str(),
                                                target == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC), 0644);
    // The child gets the pipe's first end for stdin and its second end for output. Its end must
    // stay open until posix_spawn duplicates it. Once the child_ends array in spawn goes out of
    // scope, the parent's copy closes, which lets reads see end of file after the child exits.
    case Stdio::Kind::Pipe: {
      Result<FdPair> pipe = make_pipe();
      if (!pipe) {
        open_error = pipe.error().os_code();
        return open_error;
      }
      if (target == 0) {
        parent_end = std::move(pipe->second);
        child_end = std::move(pipe->first);
      } else {
        parent_end = std::move(pipe->first);
        child_end = std::move(pipe->second);
      }
      return ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
    }
  }
  // Reached only for a kind outside the enumerators; EINVAL stops the spawn.
  return EINVAL;
}

}  // namespace

Child::Child(Child&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child this object held is killed at once and reaped before the other's pid is taken
    // over, so no pid is dropped unreaped.
    if (pid_ > 0) terminate(std::chrono::milliseconds(0));
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

Child::~Child() {
  if (pid_ > 0) terminate(std::chrono::milliseconds(0));
}

// Our own child is ours alone to reap: a failure (ECHILD when SIGCHLD was
// ignored or another waiter took it) means its end can no longer be known,
// which is an error, never a child still running.
Result<std::optional<int>> Child::reap(int options) {
  if (pid_ <= 0) return fail(ErrorKind::InvalidInput, "the child was already reaped");
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(pid_, &status, options);
  } while (ended < 0 && errno == EINTR);
  // Only reached with WNOHANG while the child still runs.
  if (ended == 0) return std::nullopt;
  // Cleared before the error check, so a failed waitpid also leaves the Child as reaped.
  pid_ = -1;
  if (ended < 0) return fail_last_os();
  return status;
}

Result<int> Child::wait() {
  ORVANE_TRY_ASSIGN(const std::optional<int> status, reap(0));
  // Without WNOHANG, reap never returns an empty status.
  return *status;
}

Result<std::optional<int>> Child::try_wait() { return reap(WNOHANG); }

Result<std::optional<int>> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ORVANE_TRY_ASSIGN(const std::optional<int> status, try_wait());
    // A zero limit makes a single non-blocking check. Otherwise the status is polled every 5 ms,
    // and an empty result means the child still ran at the deadline.
    if (status || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Child::terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return 0;
  if (grace.count() > 0) {
    ::kill(pid_, SIGTERM);
    const Result<std::optional<int>> status = wait_for(grace);
    if (status && *status) return **status;
    // A failed wait has already given up the pid, so there is nothing left to kill.
    if (pid_ <= 0) return 0;
  }
  ::kill(pid_, SIGKILL);
  Result<int> status = wait();
  // Returns 0 when the status cannot be known, the same value a clean exit with status 0 gives.
  return status ? *status : 0;
}

// The caller takes over the pid and must reap it; this Child will no longer kill or wait for it.
pid_t Child::detach() { return std::exchange(pid_, -1); }

Result<Child> spawn(const SpawnSpec& setup) {
  FileActions actions;
  Attributes attributes;
  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  const Stdio* streams[3] = {&setup.in, &setup.out, &setup.err};
  int failed = 0;
  int open_error = 0;
  for (int target = 0; target < 3 && failed == 0; ++target) {
    failed = add_stdio(actions, target, *streams[target], parent_ends[target], child_ends[target], open_error);
  }
  if (setup.working_dir && failed == 0) {
    failed = ::posix_spawn_file_actions_addchdir_np(actions.get(), setup.working_dir->c_str());
  }
  // Everything we own is close-on-exec already; closing the rest as well
  // keeps descriptors a library opened without that flag out of the child.
  if (failed == 0) failed = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.new_session) flags |= POSIX_SPAWN_SETSID;
  // An empty mask and default dispositions for every signal keep the child from inheriting what
  // this process blocked or ignored.
  if (failed == 0) failed = ::posix_spawnattr_setsigmask(attributes.get(), &none);
  if (failed == 0) failed = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (failed == 0) failed = ::posix_spawnattr_setflags(attributes.get(), flags);
  if (failed != 0) return fail_os(open_error != 0 ? open_error : failed);

  std::vector<std::string> argv_text;
  argv_text.reserve(setup.args.size() + 1);
  // argv0 only changes the name the child sees; the program path is still what is executed.
  argv_text.push_back(setup.argv0 ? *setup.argv0 : setup.program.native());
  argv_text.insert(argv_text.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  // argv points into argv_text's strings, which must stay alive until posix_spawn returns; envp
  // and env_text work the same way.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = environment_for(setup);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, setup.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (spawned != 0) return fail_os(spawned);
  Child child(pid);
  child.stdin_pipe = std::move(parent_ends[0]);
  child.stdout_pipe = std::move(parent_ends[1]);
  child.stderr_pipe = std::move(parent_ends[2]);
  return child;
}

Result<Collected> collect(Child& child, std::size_t limit) {
  Collected collected;
  // Closing stdin first lets a child that reads its input to the end go on and finish.
  child.stdin_pipe.reset();
  // Both pipes are drained together, so a child that fills one while we
  // wait on the other cannot stall.
  UniqueFd* pipes[2] = {&child.stdout_pipe, &child.stderr_pipe};
  std::string* sinks[2] = {&collected.out, &collected.err};
  char buffer[65536];
  for (;;) {
    pollfd fds[2];
    int count = 0;
    // which maps each pollfd slot back to its pipe, since a closed pipe is left out of fds.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!*pipes[i]) continue;
      fds[count] = {pipes[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) break;
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return fail_last_os();
    }
    for (int k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t got = ::read(pipes[i]->get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail_last_os();
      }
      if (got == 0) {
        pipes[i]->reset();
        continue;
      }
      // The limit applies to each stream and is checked before appending. With limit 100, 90 bytes
      // kept and 20 read, the call fails without waiting and leaves the child with its owner.
      if (sinks[i]->size() + static_cast<std::size_t>(got) > limit) {
        return fail(ErrorKind::FileTooLarge, "the output is larger than " + std::to_string(limit) + " bytes");
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  ORVANE_TRY(child.wait().map([&](int status) { collected.status = status; }));
  return collected;
}

std::string describe_wait_status(int status) {
  const auto signal_text = [](int signal) {
    std::string text = std::to_string(signal);
    // sigabbrev_np gives the name without its SIG prefix, so a SIGKILL status reads signal: 9
    // (SIGKILL).
    if (const char* name = ::sigabbrev_np(signal)) {
      text += " (SIG";
      text += name;
      text += ')';
    }
    return text;
  };
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signal_text(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  if (WIFSTOPPED(status)) return "stopped (not terminated) by signal: " + signal_text(WSTOPSIG(status));
  return "unrecognised wait status: " + std::to_string(status);
}

}  // namespace orvane_core::base
