/*
 * Exercises running git through LocalHost. Each fixture test gets a fresh repository in a
 * temporary directory. Shell-snippet aliases stand in for git commands with chosen output, exit
 * status or timing. host->git returns captured bytes and a status, git_lines feeds each line to a
 * callback, and git_output_with_env takes RunLimits directly. The tests pin argument checks, the
 * environment git sees, line splitting with a per-line cap, draining both pipes together,
 * deadlines, output caps and repo_root lookup.
 */
#include "orvane_core/core/git.h"

#include <signal.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "orvane_core/host/local.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane_core::core::git {
namespace {

using base::ErrorKind;
using std::filesystem::path;
using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies the bytes into a string unchanged, with no decoding.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class GitRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from an initialised repository, so aliases set by alias() land in its
    // local config.
    auto init = host->git(repo, {"init", "-q"});
    ASSERT_TRUE(init.has_value()) << init.error().to_string();
    ASSERT_EQ(init->status, 0) << text(init->stderr_bytes);
  }
  // A git command that runs a shell snippet.
  void alias(const std::string& name, const std::string& script) {
    // A leading "!" makes git run the alias value as a shell command.
    auto set = host->git(repo, {"config", "alias." + name, "!" + script});
    ASSERT_TRUE(set.has_value() && set->status == 0);
  }
  std::vector<std::string> lines(const std::string& command) {
    std::vector<std::string> out;
    // git_lines reports the exit status apart from the lines; an empty result means the run itself
    // failed, not that git exited non-zero.
    auto status = host->git_lines(repo, {command}, [&](std::string line) { out.push_back(std::move(line)); });
    EXPECT_TRUE(status.has_value());
    if (status) {
      EXPECT_EQ(*status, 0);
    }
    return out;
  }

  TempDir dir;
  path repo = dir.path();
  GitEnv env = GitEnv::from_process();
  // env is declared before host, so it is initialised first; reordering these members would build
  // the host from an unset GitEnv.
  std::shared_ptr<const host::local::LocalHost> host = host::local::LocalHost::create(host::local::HostEnv{env});
};

TEST_F(GitRunner, MissingWorkingDirectory) {
  // A missing working directory is NotFound, and the message names the full path.
  const base::Error e = host->git(repo / "missing", {"status"}).error();
  EXPECT_EQ(e.kind(), ErrorKind::NotFound);
  EXPECT_EQ(e.message(), "git cwd does not exist: " + (repo / "missing").native());
  EXPECT_EQ(host->git_lines(repo / "missing", {"status"}, [](std::string) {}).error().kind(), ErrorKind::NotFound);
}

TEST_F(GitRunner, RunsInTheGivenDirectory) {
  fs::create_directory(repo / "sub");
  auto out = host->git(repo / "sub", {"rev-parse", "--show-prefix"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(out->stdout_bytes), "sub/\n");
}

TEST_F(GitRunner, ArgumentsCannotBecomeGlobalOptions) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-c", "core.pager=touch pwned", "log"}, {"--git-dir=/elsewhere", "status"}}) {
    // Arguments that start with a global option such as -c or --git-dir are refused with
    // InvalidInput by both entry points.
    EXPECT_EQ(host->git(repo, args).error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(host->git_lines(repo, args, [](std::string) {}).error().kind(), ErrorKind::InvalidInput);
  }
  // An argument holding a NUL byte is refused as well; the explicit length keeps the NUL in the
  // string.
  EXPECT_EQ(host->git(repo, {"status", std::string("a\0b", 3)}).error().kind(), ErrorKind::InvalidInput);
}

TEST_F(GitRunner, ControlledEnvironment) {
  // Variables that would redirect git or prompt for credentials are set in the parent, to show
  // they are stripped before git runs.
  testing::ScopedEnv git_dir("GIT_DIR", "/nowhere");
  testing::ScopedEnv askpass("GIT_ASKPASS", "/bin/false");
  testing::ScopedEnv ssh_askpass("SSH_ASKPASS", "/bin/false");
  alias("environment", "env");
  auto seen = [&](const host::local::LocalHost& h) {
    auto out = h.git(repo, {"environment"});
    EXPECT_TRUE(out.has_value() && out->status == 0);
    return out ? "\n" + text(out->stdout_bytes) : std::string();
  };
  // The output is prefixed with a newline so that every variable, the first included, can be found
  // by searching for a newline plus its name.
  const std::string quiet = seen(*host);
  for (const char* set : {"\nGIT_OPTIONAL_LOCKS=0\n", "\nGIT_TERMINAL_PROMPT=0\n", "\nSSH_ASKPASS_REQUIRE=never\n",
                          "\nGIT_SSH_COMMAND=ssh -o BatchMode=yes\n"}) {
    EXPECT_NE(quiet.find(set), std::string::npos) << set;
  }
  for (const char* unset : {"\nGIT_DIR=", "\nGIT_ASKPASS=", "\nSSH_ASKPASS="}) {
    EXPECT_EQ(quiet.find(unset), std::string::npos) << unset;
  }
  // The user's own ssh command, even an empty one, is left alone.
  GitEnv own = env;
  // With ssh_command_given set, GIT_SSH_COMMAND is not injected at all.
  own.ssh_command_given = true;
  EXPECT_EQ(seen(*host::local::LocalHost::create(host::local::HostEnv{own})).find("GIT_SSH_COMMAND="),
            std::string::npos);
  testing::ScopedEnv ssh("GIT_SSH", "");
  // Even an empty GIT_SSH counts as a user-given ssh command.
  EXPECT_TRUE(GitEnv::from_process().ssh_command_given);
}

TEST_F(GitRunner, LinesAreCutAtLineFeeds) {
  const struct {
    const char* script;
    std::vector<std::string> lines;
  } cases[] = {
      {"printf 'a\\r\\nb\\n'", {"a", "b"}},
      {"printf 'a\\nb'", {"a", "b"}},
      {"printf 'x\\n'", {"x"}},
      {"printf '\\n'", {""}},
      {"printf 'a\\377\\n'", {"a\xEF\xBF\xBD"}},
  };
  int n = 0;
  // A CR before the LF is dropped, a last line without a newline still counts, a lone newline
  // gives one empty line, and an invalid byte is replaced by the expected three-byte sequence.
  // Each case gets its own alias name because all share one repository config.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string name = "case" + std::to_string(n++);
    alias(name, c.script);
    EXPECT_EQ(lines(name), c.lines);
  }
}

TEST_F(GitRunner, LongLinesAreCappedWithANote) {
  // The first line has 1048580 a's, 4 over the cap. The second has 1048576 b's plus the CR before
  // its LF, so the CR is the 1 dropped byte. The third has exactly 1048576 c's and no final
  // newline, so it fits and gets no note.
  alias("long",
        "head -c 1048580 /dev/zero | tr '\\0' a; printf '\\n'; "
        "head -c 1048576 /dev/zero | tr '\\0' b; printf '\\r\\n'; "
        "head -c 1048576 /dev/zero | tr '\\0' c");
  const std::vector<std::string> got = lines("long");
  ASSERT_EQ(got.size(), 3u);
  // The {} slot is replaced by the dropped count; the leading space separates the note from the
  // kept bytes.
  const std::string note = " \u2026[{} more bytes on this line dropped: past orvane's 1048576-byte line cap]";
  auto with_note = [&](char c, int dropped) {
    std::string expected(LINE_CAP, c);
    expected += note;
    expected.replace(expected.find("{}"), 2, std::to_string(dropped));
    return expected;
  };
  EXPECT_EQ(got[0], with_note('a', 4));
  EXPECT_EQ(got[1], with_note('b', 1));
  EXPECT_EQ(got[2], std::string(LINE_CAP, 'c'));

  alias("endless", "yes | tr -d '\\n' | head -c 5000000");
  // A 5000000-byte line with no newline still yields one capped line, dropping 5000000 - 1048576 =
  // 3951424 bytes.
  EXPECT_EQ(lines("endless"), std::vector<std::string>{with_note('y', 5000000 - 1048576)});
}

TEST_F(GitRunner, BothPipesFillAtOnce) {
  // stdout and stderr each get 3000000 bytes at the same time, far more than a default pipe buffer
  // holds, so the run only finishes if both pipes are read concurrently.
  alias("both", "(head -c 3000000 /dev/zero >&2) & head -c 3000000 /dev/zero; wait");
  auto out = host->git(repo, {"both"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_bytes.size(), 3000000u);
  EXPECT_EQ(out->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(out->status, 0);
}

TEST_F(GitRunner, StatusIsNotAnError) {
  alias("fails", "exit 3");
  alias("killed", "kill -9 $$");
  EXPECT_EQ(host->git(repo, {"fails"})->status, 3);
  // A non-zero exit or death by signal is still a successful run; the status is data for the
  // caller.
  EXPECT_TRUE(host->git(repo, {"killed"}).has_value());
}

TEST_F(GitRunner, DeadlineStopsGitAndWhatItStarted) {
  alias("slow", "sleep 600");
  const auto started = Clock::now();
  // The 300 ms deadline must end the run with TimedOut long before the 600-second sleep; the
  // 60-second bound leaves slack but fails if the sleep is waited out.
  const base::Error e = host->git_with_deadline(repo, {"slow"}, std::chrono::milliseconds(300)).error();
  EXPECT_EQ(e.kind(), ErrorKind::TimedOut);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
  // A quick command under a generous deadline returns normally.
  auto fast = host->git_with_deadline(repo, {"rev-parse", "--is-inside-work-tree"}, std::chrono::seconds(30));
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(text(fast->stdout_bytes), "true\n");
}

// A program that ignores SIGCHLD has the kernel reap git: how git ended can
// no longer be learnt, and the wait says so rather than blame the deadline.
TEST_F(GitRunner, WaitThatCannotSeeGitEndIsNoTimeOut) {
  // SIGCHLD is ignored only for this test's scope, and the previous action is restored on exit
  // even when an assertion fails.
  struct IgnoredSigchld {
    struct sigaction before {};
    IgnoredSigchld() {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGCHLD, &ignore, &before);
    }
    ~IgnoredSigchld() { ::sigaction(SIGCHLD, &before, nullptr); }
  } ignored;
  const auto out = host->git_with_deadline(repo, {"rev-parse", "--is-inside-work-tree"}, std::chrono::seconds(60));
  ASSERT_FALSE(out.has_value());
  // The wait's own OS error is passed up as the error, not reported as TimedOut.
  EXPECT_EQ(out.error().to_string(), "No child processes (os error 10)");
}

TEST_F(GitRunner, OutputIsCapped) {
  alias("big", "head -c 5000 /dev/zero");
  RunLimits limits;
  // With output_cap at 1000, the 5000 bytes of output make the run fail with FileTooLarge instead
  // of returning truncated bytes.
  limits.output_cap = 1000;
  EXPECT_EQ(git_output_with_env(repo, {"big"}, {}, env, limits).error().kind(), ErrorKind::FileTooLarge);
}

TEST_F(GitRunner, PipesHeldAfterGitExitsAreNotWaitedForLong) {
  // The background sleep inherits the output pipes and keeps them open after git exits. With drain
  // at 100 ms, the run returns git's own output instead of waiting the 120 seconds.
  alias("leaves", "sleep 120 & echo done");
  RunLimits limits;
  limits.drain = std::chrono::milliseconds(100);
  const auto started = Clock::now();
  auto out = git_output_with_env(repo, {"leaves"}, {}, env, limits);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(out->stdout_bytes), "done\n");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
}

TEST(GitRepoRoot, NearestDirectoryHoldingGit) {
  TempDir dir;
  const path r = dir.path() / "r";
  fs::create_directories(r / "a/b");
  fs::create_directories(dir.path() / "s/t");
  // A .git file marks a root just as a .git directory does, and its contents are not followed.
  testing::write_file(dir.path() / "s/.git", "gitdir: elsewhere\n");
  EXPECT_EQ(repo_root(r / "a/b"), std::nullopt);
  fs::create_directory(r / ".git");
  EXPECT_EQ(repo_root(r / "a/b"), r);
  EXPECT_EQ(repo_root(r), r);
  EXPECT_EQ(repo_root(dir.path() / "s/t"), dir.path() / "s");
}

TEST(GitEmit, NoteOrCarriageReturn) {
  std::vector<std::string> got;
  const host::LineSink sink = [&](std::string line) { got.push_back(std::move(line)); };
  // With no dropped bytes a trailing CR is stripped. With dropped bytes the CR is kept and the
  // note with the count is appended.
  emit("a\r", 0, sink);
  emit("a\r", 2, sink);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "a", "a\r \u2026[2 more bytes on this line dropped: past orvane's 1048576-byte line cap]"}));
}

}  // namespace
}  // namespace orvane_core::core::git
