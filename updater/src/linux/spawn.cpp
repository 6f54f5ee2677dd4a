/*
 * Wraps posix_spawn: scoped holders for the file-action and attribute objects, a request that sets
 * the child's standard streams, working directory and signal state, collect() to drain captured
 * standard error and reap the child, and a text form of a wait status. Setup steps are chained so
 * the first error number is kept and later steps are skipped.
 */
#include "linux/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane_updater::linux {

using orvane_core::base::UniqueFd;

namespace {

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

}  // namespace

Result<Child> spawn(const SpawnRequest& request) {
  FileActions actions;
  Attributes attributes;
  int failed = 0;

  UniqueFd read_end;
  UniqueFd write_end;
  if (request.capture_stderr) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return orvane_core::base::fail_last_os();
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }

  failed = failed ? failed : ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  failed = failed ? failed : ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  // dup2 onto 2 clears close-on-exec on the copy, so the child keeps the pipe only as its standard
  // error while both O_CLOEXEC originals close at exec.
  failed = failed ? failed
                  : request.capture_stderr
                        ? ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2)
                        : ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  if (request.working_dir) {
    failed = failed ? failed : ::posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir->c_str());
  }

  // The programs start with no signal blocked and SIGPIPE at its default,
  // whatever the updater inherited.
  sigset_t none;
  sigset_t pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  failed = failed ? failed : ::posix_spawnattr_setsigmask(attributes.get(), &none);
  failed = failed ? failed : ::posix_spawnattr_setsigdefault(attributes.get(), &pipe);
  failed = failed ? failed
                  : ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The posix_spawn functions return an error number rather than setting errno, hence fail_os with
  // that value.
  if (failed != 0) return orvane_core::base::fail_os(failed);

  std::vector<std::string> argv_text;
  argv_text.reserve(request.args.size() + 1);
  // argv_text owns the strings for the whole call; argv only points into them, with the program
  // path as argv[0] and a terminating null.
  argv_text.push_back(request.program.native());
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Child child;
  const int spawned =
      ::posix_spawn(&child.pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0) return orvane_core::base::fail_os(spawned);
  // write_end is closed when this function returns, so the parent holds no write end and collect()
  // sees end of file once the child and anything that inherited its standard error have closed it.
  child.stderr_pipe = std::move(read_end);
  return child;
}

Result<int> collect(Child& child, std::string& captured_stderr) {
  if (child.stderr_pipe) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(child.stderr_pipe.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // A read error other than EINTR ends capture just like end of file; what was read so far is
      // kept.
      if (got <= 0) break;
      captured_stderr.append(buffer, static_cast<std::size_t>(got));
    }
    child.stderr_pipe.reset();
  }
  int status = 0;
  // Blocks until the child ends; EINTR retries, any other error is returned.
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return orvane_core::base::fail_last_os();
  }
  return status;
}

std::string describe_wait_status(int status) {
  const auto signal_text = [](int signal) {
    std::string text = std::to_string(signal);
    // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number; for
    // example 9 becomes "9 (SIGKILL)".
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

}  // namespace orvane_updater::linux
