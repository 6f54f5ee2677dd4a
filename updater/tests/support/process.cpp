/*
 * Launches test programs as real child processes and waits for them with a time limit. start
 * builds the child's environment from the test's own with Launch::env applied, spawns argv[0] with
 * stdin from the null device and stdout and stderr sent to files, and returns the pid.
 * wait_bounded polls that pid until it ends or the limit passes. run_updater chains the two for
 * the built updater and collects its exit code and stderr text.
 */
#include "support/process.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace orvane_updater::testing {

namespace fs = std::filesystem;

pid_t start(const Launch& launch) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // Entries without '=' are skipped; the map keeps one value per name, so a later duplicate
    // overrides an earlier one.
    if (equals != nullptr) variables[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : launch.env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers point into env_text, which must outlive the posix_spawn call below.
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  // launch.argv is copied because posix_spawn takes non-const char pointers.
  std::vector<std::string> argv_text = launch.argv;
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = launch.stdout_file.empty() ? "/dev/null" : launch.stdout_file.string();
  const std::string err = launch.stderr_file.empty() ? "/dev/null" : launch.stderr_file.string();
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // With WNOHANG this returns 0 while the child still runs, so the loop sleeps 10 ms between
    // polls; a negative result ends the wait with nothing.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Finished run_updater(const std::vector<std::string>& args, const fs::path& scratch,
                     const std::map<std::string, std::optional<std::string>>& env) {
  Launch launch;
  launch.argv.push_back(ORVANE_UPDATER_EXE);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = env;
  launch.stderr_file = scratch / "updater.stderr";
  Finished finished;
  const pid_t pid = start(launch);
  // When the program cannot start, exit_code stays -1 and stderr_text stays empty.
  if (pid < 0) return finished;
  const std::optional<int> status = wait_bounded(pid);
  // A timeout or a death by signal leaves exit_code at -1.
  if (status && WIFEXITED(*status)) finished.exit_code = WEXITSTATUS(*status);
  finished.stderr_text = read_file(launch.stderr_file);
  return finished;
}

}  // namespace orvane_updater::testing
