/*
 * Runs git as a child process and finds the repository that holds a path. Every run first passes
 * check_run; start then finds git on PATH and launches it with -C and the working directory, a
 * null stdin, optional locks off and any inherited GIT_DIR or GIT_WORK_TREE removed.
 * git_output_with_env collects stdout and stderr together under a deadline, an output cap and a
 * drain window, and kills git's process group on any failure. git_lines streams stdout to a sink
 * one capped line at a time. repo_root walks up parent directories looking for a .git entry.
 */
#include "orvane_core/core/git.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "orvane_core/base/path.h"
#include "orvane_core/base/process.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/path_key.h"

namespace orvane_core::core::git {

namespace {

using base::ErrorKind;
using Clock = std::chrono::steady_clock;

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Arguments reach git as C strings, where a NUL would cut them short; and a
// leading option would come before git's own command and could pick another
// repository or configuration than the working directory's.
base::Status check_run(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  if (cwd.native().find('\0') != std::string::npos) {
    return base::fail(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
  }
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      return base::fail(ErrorKind::InvalidInput, "git argument contained an unexpected NUL byte");
    }
  }
  // Only the first argument is checked, so options after the command pass; an empty first argument
  // also passes.
  if (!args.empty() && !args.front().empty() && args.front().front() == '-') {
    return base::fail(ErrorKind::InvalidInput,
                      fmt::format("git arguments must start with a git command, not the option {}", args.front()));
  }
  struct stat st {};
  // stat only proves that the path exists; it is not checked to be a directory.
  if (::stat(cwd.c_str(), &st) != 0) {
    return base::fail(ErrorKind::NotFound, fmt::format("git cwd does not exist: {}", base::display_path(cwd)));
  }
  return {};
}

// "git" looked up on PATH as exec would.
base::Result<std::filesystem::path> find_git(const GitEnv& env) {
  // With PATH unset the search uses "/bin:/usr/bin"; a set but empty PATH is one empty entry,
  // which is searched as ".".
  const std::string path = env.path.value_or("/bin:/usr/bin");
  std::size_t i = 0;
  // "<=" lets a trailing colon yield a last empty entry: "/a:" is searched as "/a", then ".".
  while (i <= path.size()) {
    std::size_t end = path.find(':', i);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(i, end - i);
    i = end + 1;
    if (dir.empty()) dir.push_back('.');
    std::filesystem::path candidate = std::filesystem::path(dir) / "git";
    struct stat st {};
    // Only a regular file that this process may execute counts, so a directory named git is
    // skipped and the search goes on.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return base::fail_os(ENOENT);
}

base::Result<base::Child> start(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                const ExtraEnv& extra, const GitEnv& env, bool collect_stderr) {
  auto program = find_git(env);
  if (!program) return base::fail(std::move(program).error());
  base::SpawnSpec setup;
  setup.program = std::move(*program);
  setup.argv0 = std::string("git");
  // -C and cwd come before the caller's arguments, which is why check_run refuses a leading
  // option.
  setup.args = {"-C", cwd.native()};
  setup.args.insert(setup.args.end(), args.begin(), args.end());
  // The environment is set to the one-character value "0" here, and the two git variables below
  // are removed. Entries from extra are applied afterwards, so they can override all three.
  setup.env["GIT_OPTIONAL_LOCKS"].emplace(1, '0');
  setup.env["GIT_DIR"] = std::nullopt;
  setup.env["GIT_WORK_TREE"] = std::nullopt;
  for (const auto& [name, value] : extra) setup.env[name] = value;
  setup.in = base::Stdio::null();
  setup.out = base::Stdio::pipe();
  // Only git_output_with_env passes true. git_lines' git therefore shares this process's group,
  // and its stderr is discarded.
  setup.err = collect_stderr ? base::Stdio::pipe() : base::Stdio::null();
  // In its own process group, so what it started can be stopped with it.
  setup.new_session = collect_stderr;
  return base::spawn(setup);
}

// A child killed by a signal has no exit code, so it yields nullopt.
std::optional<std::int32_t> exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// Whether the child has ended, leaving it unreaped so its process group
// cannot be handed to another process meanwhile.
bool has_ended(const base::Child& child) {
  siginfo_t info{};
  // A failing waitid counts as ended, so the read loop drains and stops instead of waiting
  // forever. While the child runs, WNOHANG leaves si_pid at 0.
  if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid != 0;
}

// The negative pid signals the whole group, which exists only because start made a new session.
// wait then reaps git.
void kill_group(base::Child& child) {
  ::kill(-child.pid(), SIGKILL);
  (void)child.wait();
}

std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

GitEnv GitEnv::from_process() {
  GitEnv env;
  env.path = env_value("PATH");
  env.ssh_command_given = std::getenv("GIT_SSH_COMMAND") != nullptr || std::getenv("GIT_SSH") != nullptr;
  return env;
}

ExtraEnv quiet_env(const GitEnv& env) {
  ExtraEnv extra = {{"GIT_TERMINAL_PROMPT", "0"},
                    {"GIT_ASKPASS", std::nullopt},
                    {"SSH_ASKPASS", std::nullopt},
                    {"SSH_ASKPASS_REQUIRE", "never"}};
  if (!env.ssh_command_given) extra.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
  return extra;
}

base::Result<host::Output> git_output_with_env(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                               const ExtraEnv& extra, const GitEnv& env, const RunLimits& limits) {
  ORVANE_TRY(check_run(cwd, args));
  auto started = start(cwd, args, extra, env, true);
  if (!started) return base::fail(std::move(started).error());
  base::Child& child = *started;

  // The deadline is fixed once as an absolute time, so polling and the final wait share a single
  // budget.
  const std::optional<Clock::time_point> deadline = limits.deadline ? std::optional(Clock::now() + *limits.deadline)
                                                                    : std::nullopt;
  std::optional<Clock::time_point> drain_until;
  // Index 0 is stdout and index 1 is stderr, in both pipes and collected; which maps poll slots
  // back to these indexes.
  base::UniqueFd* pipes[2] = {&child.stdout_pipe, &child.stderr_pipe};
  std::string collected[2];
  std::size_t total = 0;
  std::vector<char> buffer(READ_BUFFER);

  // Both pipes are read together, so git cannot stall on a full one.
  while (child.stdout_pipe || child.stderr_pipe) {
    const Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline) {
      kill_group(child);
      return base::fail(ErrorKind::TimedOut, fmt::format("git did not finish within {} ms", limits.deadline->count()));
    }
    // After git ends, reading goes on for at most limits.drain, because something it started may
    // keep a pipe open. The loop then stops without EOF.
    if (drain_until && now >= *drain_until) break;
    // Woken now and then to notice git's end while something it started
    // still holds the pipes.
    auto wait = std::chrono::milliseconds(100);
    // The poll timeout is 100 ms, cut to the time left. ceil turns 0.4 ms left into 1 ms rather
    // than 0.
    if (deadline) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    if (drain_until) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*drain_until - now));
    pollfd fds[2];
    int which[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!*pipes[i]) continue;
      fds[count] = {pipes[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    const int ready = ::poll(fds, count, static_cast<int>(wait.count()));
    // An interrupted poll only restarts the loop, since ready < 0 skips the reads.
    if (ready < 0 && errno != EINTR) {
      base::Error error = base::Error::last_os();
      kill_group(child);
      return base::fail(std::move(error));
    }
    // Each ready pipe gets at most one read of READ_BUFFER bytes per round.
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t got = ::read(pipes[i]->get(), buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        base::Error error = base::Error::last_os();
        kill_group(child);
        return base::fail(std::move(error));
      }
      // EOF resets that pipe, so the next poll leaves it out; the loop ends once both are reset.
      if (got == 0) {
        pipes[i]->reset();
        continue;
      }
      total += static_cast<std::size_t>(got);
      // The cap counts both streams together and is checked before the bytes are stored. With a
      // cap of 1000, 900 bytes held and 200 more read, the call fails with FileTooLarge.
      if (total > limits.output_cap) {
        kill_group(child);
        return base::fail(ErrorKind::FileTooLarge,
                          fmt::format("git output is over the {}-byte limit", limits.output_cap));
      }
      collected[i].append(buffer.data(), static_cast<std::size_t>(got));
    }
    // has_ended is only asked until it first says yes; the drain window starts at that moment.
    if (!drain_until && has_ended(child)) drain_until = Clock::now() + limits.drain;
  }
  // Both pipes are closed before the wait, so a child still writing has no reader.
  child.stdout_pipe.reset();
  child.stderr_pipe.reset();

  int status = 0;
  // A negative time left becomes 0 ms, which only checks. If git is still running, its group is
  // killed and TimedOut is returned.
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    auto ended = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!ended) return base::fail(std::move(ended).error());
    if (!*ended) {
      kill_group(child);
      return base::fail(ErrorKind::TimedOut, fmt::format("git did not finish within {} ms", limits.deadline->count()));
    }
    status = **ended;
  } else {
    auto waited = child.wait();
    if (!waited) return base::fail(std::move(waited).error());
    status = *waited;
  }
  // Both streams are returned as raw bytes, beside the exit code or nullopt.
  return host::Output{exit_code(status), to_bytes(collected[0]), to_bytes(collected[1])};
}

void emit(std::string_view bytes, std::uint64_t dropped, const host::LineSink& sink) {
  if (dropped == 0) {
    // A complete line loses a trailing CR, so CRLF output reads the same as LF output. Bytes are
    // converted to UTF-8 lossily.
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    sink(base::unicode::to_utf8_lossy(bytes));
    return;
  }
  // A cut line keeps its first LINE_CAP bytes, followed by a note of how many bytes were dropped.
  sink(fmt::format("{} \u2026[{} more bytes on this line dropped: past orvane's {}-byte line cap]",
                   base::unicode::to_utf8_lossy(bytes), dropped, LINE_CAP));
}

base::Result<std::optional<std::int32_t>> git_lines(const std::filesystem::path& cwd,
                                                    const std::vector<std::string>& args, const host::LineSink& sink,
                                                    const GitEnv& env) {
  ORVANE_TRY(check_run(cwd, args));
  auto started = start(cwd, args, {}, env, false);
  if (!started) return base::fail(std::move(started).error());
  base::Child& child = *started;

  std::string pending;
  std::uint64_t dropped = 0;
  std::optional<base::Error> read_error;
  std::vector<char> buffer(READ_BUFFER);
  // keep appends only what still fits under LINE_CAP and counts the rest as dropped, so pending
  // never grows past the cap. With a cap of 10, 8 bytes pending and a 5-byte part, 2 bytes are
  // taken and 3 are dropped.
  auto keep = [&](std::string_view part) {
    const std::size_t room = LINE_CAP - pending.size();
    const std::size_t taken = std::min(room, part.size());
    pending.append(part.substr(0, taken));
    dropped += part.size() - taken;
  };
  for (;;) {
    // The reads block, and there is no deadline or total cap here, only the limit on each line.
    const ssize_t got = ::read(child.stdout_pipe.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      read_error = base::Error::last_os();
      break;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start_at = 0;
    for (std::size_t feed = chunk.find('\n'); feed != std::string_view::npos; feed = chunk.find('\n', start_at)) {
      const std::string_view line = chunk.substr(start_at, feed - start_at);
      start_at = feed + 1;
      // A line that lies wholly within this chunk and fits the cap goes to the sink straight from
      // the buffer.
      if (pending.empty() && dropped == 0 && line.size() <= LINE_CAP) {
        emit(line, 0, sink);
        continue;
      }
      keep(line);
      emit(pending, dropped, sink);
      pending.clear();
      dropped = 0;
    }
    // The bytes after the last newline wait in pending until a later chunk ends the line.
    keep(chunk.substr(start_at));
  }
  child.stdout_pipe.reset();
  // git is reaped before any read error is returned.
  auto waited = child.wait();
  if (!waited) return base::fail(std::move(waited).error());
  if (read_error) return base::fail(std::move(*read_error));
  // A final line with no newline is emitted after git ends; an empty tail emits nothing.
  if (!pending.empty() || dropped != 0) emit(pending, dropped, sink);
  return exit_code(*waited);
}

std::optional<std::filesystem::path> repo_root(const std::filesystem::path& path) {
  auto has_git = [](const std::string& dir) {
    const std::string candidate = join_key(dir, ".git");
    struct stat st {};
    // Any entry named .git counts, whether file or directory, because only stat is checked. A key
    // that contains a NUL counts as having none.
    return candidate.find('\0') == std::string::npos && ::stat(candidate.c_str(), &st) == 0;
  };
  // The path is tried as given first; its parents are then taken from its path_key form until
  // parent_key returns none.
  if (has_git(path.native())) return path;
  for (std::optional<std::string> dir = parent_key(path_key(path.native())); dir; dir = parent_key(*dir)) {
    if (has_git(*dir)) return std::filesystem::path(*dir);
  }
  return std::nullopt;
}

}  // namespace orvane_core::core::git
