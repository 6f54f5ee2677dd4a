// The install transaction end to end: the built updater, stand-in images as
// the old and new application, and a parent process that really ends.

#include "system/install.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "command_line.h"
#include "support/eventually.h"
#include "support/images.h"
#include "support/run_updater.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane_updater::testing;

const std::string VERSION = "2.0.0";
const std::string ASSET = "orvane-2.0.0-x86_64.AppImage";
const std::string REVERIFYING = "re-verifying the staged orvane update";

// Another file system than the temporary directory's, for swaps that cannot
// be done by rename; empty when there is none.
fs::path other_file_system() {
  struct stat here {};
  if (::stat(fs::temp_directory_path().c_str(), &here) != 0) return {};
  for (const char* candidate : {"/dev/shm", "/run/user", "/run"}) {
    struct stat there {};
    if (::stat(candidate, &there) == 0 && there.st_dev != here.st_dev && ::access(candidate, W_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever the updater leaves running (the relaunched application) and
    // the updater itself once its parent is gone become this test's children:
    // they can be waited for, and signalled without hitting a reused pid.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    place(dir_.path(), dir_.path());
  }

  void TearDown() override { end_runs(); }

  // Ends what a run left behind, for the next case of a table.
  void reset() {
    end_runs();
    for (const fs::path& path : {dir_ / "Applications", dir_ / "download", dir_ / "logs", stage_, marker_, result_}) {
      fs::remove_all(path);
    }
    place(dir_.path(), dir_.path());
  }

  void end_runs() {
    for (const AppRun& run : runs_in(marker_)) {
      int status = 0;
      if (::waitpid(run.pid, &status, WNOHANG) == 0) {
        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, &status, 0);
      }
    }
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
  }

  // Puts the current image (and the stage directory) under `app_base` and
  // the downloaded image with its checksums under `download_base`.
  void place(const fs::path& app_base, const fs::path& download_base, bool stage_with_app = false) {
    current_ = app_base / "Applications" / "orvane.AppImage";
    stage_ = (stage_with_app ? app_base : download_base) / "stage";
    archive_ = download_base / "download" / ASSET;
    sums_ = download_base / "download" / "checksums.txt";
    fs::create_directories(current_.parent_path());
    fs::create_directories(stage_);
    fs::create_directories(archive_.parent_path());
  }

  appimage::ImageDescription image(const std::string& version, const std::string& label) const {
    appimage::ImageDescription desc = appimage::release(version);
    desc.label = label;
    desc.marker = marker_.string();
    desc.run = appimage::RunMode::Stay;
    desc.run_value = 30;
    return desc;
  }
  appimage::ImageDescription old_image() const { return image("1.0.0", "old"); }
  appimage::ImageDescription new_image() const { return image(VERSION, "new"); }

  // The current application and a verified-looking download of the new one.
  void prepare(const appimage::ImageDescription& incoming, const fs::path& archive = {}) {
    make_image(current_, old_image());
    const fs::path target = archive.empty() ? archive_ : archive;
    make_image(target, incoming);
    write_file(sums_, "# orvane 2.0.0\n" + checksum_line(target, ASSET));
  }

  std::vector<std::string> args(pid_t parent, const std::vector<std::string>& tail) const {
    return args(std::to_string(parent), tail);
  }
  std::vector<std::string> args(const std::string& parent, const std::vector<std::string>& tail) const {
    std::vector<std::string> list = {"install", parent, current_, archive_, sums_, ASSET, stage_, VERSION, log_};
    list.insert(list.end(), tail.begin(), tail.end());
    return list;
  }

  // The built updater with these arguments.
  static Launch updater(const std::vector<std::string>& arguments) {
    Launch launch;
    launch.argv = {ORVANE_UPDATER_EXE};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    return launch;
  }

  // A child that has already exited and was not reaped: the application that
  // closed itself before the install began.
  pid_t ended_parent() {
    Launch launch;
    launch.argv = {"/bin/true"};
    const pid_t pid = start_unowned(launch);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    return pid;
  }

  Finished install(const std::vector<std::string>& tail = {}) {
    return run_updater(args(ended_parent(), tail), dir_.path());
  }

  // Runs the install in a child of this test that calls `seam` wherever the
  // transaction can be cut off, its standard error going to `forked_stderr_`;
  // how the child ended.
  std::optional<int> run_forked(std::function<void(orvane_updater::system::CutOff)> seam,
                                std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), ORVANE_UPDATER_EXE);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      static std::function<void(orvane_updater::system::CutOff)> at_the_seam;
      at_the_seam = std::move(seam);
      orvane_updater::system::cut_off_point = [](orvane_updater::system::CutOff at) { at_the_seam(at); };
      const int err = ::open(forked_stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(125);
      ::_exit(orvane_updater::main(static_cast<int>(argv.size() - 1), argv.data(), ::getppid()));
    }
    return wait_bounded(child);
  }

  // Runs the install in a child of this test, which SIGKILL ends at `point`.
  void cut_off_at(orvane_updater::system::CutOff point, std::vector<std::string> arguments) const {
    const std::optional<int> status = run_forked(
        [point](orvane_updater::system::CutOff at) {
          if (at == point) ::raise(SIGKILL);
        },
        std::move(arguments));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  }

  std::string log() const { return read_file(log_); }
  std::vector<std::string> labels() const {
    std::vector<std::string> list;
    for (const AppRun& run : runs_in(marker_)) list.push_back(run.label);
    return list;
  }
  // The runs once `count` are recorded: a started application writes its
  // line when it first gets to run, which on a busy machine may come after
  // the updater has ended.
  std::vector<AppRun> runs_once(std::size_t count) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<AppRun> runs = runs_in(marker_);
    while (runs.size() < count && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      runs = runs_in(marker_);
    }
    return runs;
  }
  // What an install of the new image that went through leaves, its log
  // following `log_before`.
  void expect_installed_new(const std::string& log_before = "") const {
    EXPECT_EQ(label_of(current_), "new");
    EXPECT_FALSE(fs::exists(stage_));
    EXPECT_EQ(read_file(result_), R"({"version":"2.0.0","ok":true})");
    EXPECT_EQ(log(), log_before + REVERIFYING + "\nreplacing " + current_.string() + "\n");
    EXPECT_EQ(labels(), std::vector<std::string>{"new"}) << "one application started";
  }
  std::string outcome_failed(const std::string& detail) const {
    return R"({"version":"2.0.0","ok":false,"detail":")" + detail + "\"}";
  }

  TempDir dir_;
  fs::path marker_ = dir_ / "runs";
  fs::path log_ = dir_ / "logs" / "orvane" / "install.log";
  fs::path result_ = dir_ / "result.json";
  fs::path forked_stderr_ = dir_ / "forked.stderr";
  fs::path current_, stage_, archive_, sums_;
};

TEST_F(Install, SuccessSwapsRelaunchesAndCleansUp) {
  prepare(new_image());
  fs::permissions(current_, fs::perms(0644));
  const fs::path config = dir_ / "config";

  const Finished run = install({"--config-dir", config, "--result-file", result_});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "");
  EXPECT_EQ(label_of(current_), "new");
  EXPECT_EQ(fs::status(current_).permissions(), fs::perms(0744));
  EXPECT_FALSE(fs::exists(stage_));
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_EQ(read_file(result_), R"({"version":"2.0.0","ok":true})");
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n");

  const std::vector<AppRun> runs = runs_in(marker_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].label, "new");
  EXPECT_EQ(runs[0].config_dir, config.string());
  int status = 0;
  EXPECT_EQ(::waitpid(runs[0].pid, &status, WNOHANG), 0) << "the new application keeps running";
}

TEST_F(Install, FailedReverificationRemovesTheStageAndRestartsTheOldImage) {
  prepare(image("1.9.0", "wrong"));
  const std::string message = "the staged AppImage reports version 1.9.0, expected 2.0.0";

  const Finished run = install({"--result-file", result_});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_FALSE(fs::exists(stage_));
  EXPECT_EQ(labels(), std::vector<std::string>{"old"});
  EXPECT_EQ(read_file(result_), outcome_failed(message));
  EXPECT_EQ(log(), REVERIFYING + "\n" + message + "\n");
}

TEST_F(Install, ExistingBackupStopsBeforeAnythingMoves) {
  prepare(new_image());
  write_file(stage_ / "previous.AppImage", "left by an earlier install");
  const fs::path first_result = dir_ / "first.json";
  const std::string message = "the update staging backup already exists: " + (stage_ / "previous.AppImage").string();

  const Finished run = install({"--result-file", first_result, "--result-file", result_});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_EQ(label_of(archive_), "new");
  EXPECT_EQ(read_file(stage_ / "previous.AppImage"), "left by an earlier install");
  EXPECT_TRUE(labels().empty()) << "no application is started";
  EXPECT_FALSE(fs::exists(first_result));
  EXPECT_EQ(read_file(result_), outcome_failed(message));
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n" + message + "\n");
}

// An install cut off (SIGKILL, a power cut) wherever the user's image is on
// the move leaves the next install with the image at hand: put back and
// installed over when it was left only as the backup, installed over when it
// never moved, and kept together with the backup, with the install refused,
// when both are there. The refusal stands whatever is wrong with the next
// download, the same install again finding its download moved already: the
// stage then holds the only copy of the user's previous image.
TEST_F(Install, TheInstallAfterOneCutOffLosesNoImage) {
  using orvane_updater::system::CutOff;
  enum class Next { Newer, Same, Corrupt, OtherVersion };
  struct Case {
    const char* name;
    CutOff point;
    Next next;
    bool put_back;  // nothing at the current path but the backup
    bool installs;  // else both images are kept and the install refused
  };
  const fs::path backup = stage_ / "previous.AppImage";
  const std::string first_lines = REVERIFYING + "\nreplacing " + current_.string() + "\n";
  for (const Case& c : {
           Case{"before the moves", CutOff::BeforeTheMoves, Next::Newer, false, true},
           Case{"between the moves", CutOff::BetweenTheMoves, Next::Newer, true, true},
           Case{"after the moves", CutOff::AfterTheMoves, Next::Newer, false, false},
           Case{"after the moves, the same install again", CutOff::AfterTheMoves, Next::Same, false, false},
           Case{"after the moves, a corrupt download", CutOff::AfterTheMoves, Next::Corrupt, false, false},
           Case{"after the moves, another version", CutOff::AfterTheMoves, Next::OtherVersion, false, false},
       }) {
    SCOPED_TRACE(c.name);
    reset();
    prepare(new_image());
    cut_off_at(c.point, args(ended_parent(), {"--result-file", result_}));
    EXPECT_EQ(fs::exists(current_), !c.put_back);
    EXPECT_EQ(fs::exists(backup), c.point != CutOff::BeforeTheMoves);

    if (c.next != Next::Same) {
      make_image(archive_, image(c.next == Next::OtherVersion ? "1.9.0" : VERSION, "newer"));
      write_file(sums_, checksum_line(archive_, ASSET));
      if (c.next == Next::Corrupt) write_file(archive_, read_file(archive_) + "x");
    }
    const std::string current_before = read_file(current_);
    const std::string backup_before = read_file(backup);
    const std::string archive_before = read_file(archive_);
    const Finished next = install({"--result-file", result_});
    const std::string put_back = "an earlier install was cut off between its moves; put " + backup.string() +
                                 " back at " + current_.string() + "\n";
    if (c.installs) {
      EXPECT_EQ(next.exit_code, 0) << next.stderr_text;
      EXPECT_EQ(label_of(current_), "newer");
      EXPECT_FALSE(fs::exists(stage_));
      EXPECT_EQ(read_file(result_), R"({"version":"2.0.0","ok":true})");
      EXPECT_EQ(log(), first_lines + (c.put_back ? put_back : "") + first_lines);
      EXPECT_EQ(labels(), std::vector<std::string>{"newer"});
    } else {
      const std::string message = "the update staging backup already exists: " + backup.string();
      EXPECT_EQ(next.exit_code, 1);
      EXPECT_EQ(next.stderr_text, "orvane-updater: " + message + "\n");
      EXPECT_EQ(label_of(current_), "new");
      EXPECT_EQ(label_of(backup), "old");
      EXPECT_TRUE(read_file(current_) == current_before) << "the current image is as it was";
      EXPECT_TRUE(read_file(backup) == backup_before) << "the backup is as it was";
      EXPECT_EQ(fs::exists(archive_), c.next != Next::Same);
      EXPECT_TRUE(read_file(archive_) == archive_before) << "the download is as it was";
      EXPECT_EQ(read_file(result_), outcome_failed(message));
      EXPECT_EQ(log(), first_lines + first_lines + message + "\n");
      EXPECT_TRUE(labels().empty());
    }
  }
}

// A signal that can be held, arriving wherever the images are on the move,
// takes effect only once the install has run to its end.
TEST_F(Install, SignalsAtTheMovesWaitForTheInstall) {
  prepare(new_image());
  const std::optional<int> status = run_forked([](orvane_updater::system::CutOff) { ::raise(SIGTERM); },
                                               args(ended_parent(), {"--result-file", result_}));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  runs_once(1);
  expect_installed_new();
}

TEST_F(Install, UnrecordableOutcomeIsLoggedAndChangesNothingElse) {
  prepare(new_image());
  write_file(stage_ / "previous.AppImage", "left by an earlier install");
  const fs::path result = dir_ / "absent" / "result.json";
  const std::string message = "the update staging backup already exists: " + (stage_ / "previous.AppImage").string();

  const Finished run = install({"--result-file", result});
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\ncould not record the update outcome at " +
                       result.string() + ": No such file or directory (os error 2)\n" + message + "\n");
}

TEST_F(Install, CurrentImageThatCannotBeMovedAsideStaysInPlace) {
  const fs::path elsewhere = other_file_system();
  if (elsewhere.empty()) GTEST_SKIP() << "needs a second file system";
  const TempDir app_dir(elsewhere);
  place(app_dir.path(), dir_.path());
  prepare(new_image());
  const std::string message = "moving the current AppImage aside: Invalid cross-device link (os error 18)";

  const Finished run = install({"--result-file", result_});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_EQ(label_of(archive_), "new");
  EXPECT_TRUE(fs::exists(stage_));
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(read_file(result_), outcome_failed(message));
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n" + message + "\n");
}

TEST_F(Install, StagedImageThatCannotBePutInPlaceRestoresTheOldOne) {
  const fs::path elsewhere = other_file_system();
  if (elsewhere.empty()) GTEST_SKIP() << "needs a second file system";
  const TempDir app_dir(elsewhere);
  place(app_dir.path(), dir_.path(), /*stage_with_app=*/true);
  prepare(new_image());
  const std::string message = "putting the staged AppImage in place: Invalid cross-device link (os error 18)";

  const Finished run = install({"--result-file", result_});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_FALSE(fs::exists(stage_));
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(read_file(result_), outcome_failed(message));
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n" + message + "\n");
}

// When the user's image cannot go back (a directory has taken its path), the
// stage keeps it as the backup, the only copy left, and nothing is started:
// the new image could not be put in place, or it could not be launched.
TEST_F(Install, ImageThatCannotGoBackStaysInTheStage) {
  using orvane_updater::system::CutOff;
  struct Case {
    const char* name;
    CutOff point;
    std::string message;
  };
  for (const Case& c : {
           Case{"swap", CutOff::BetweenTheMoves, "putting the staged AppImage in place: Is a directory (os error 21)"},
           Case{"rollback", CutOff::AfterTheMoves,
                "launching " + current_.string() +
                    ": Permission denied (os error 13); restoring the previous image: Is a directory (os error 21)"},
       }) {
    SCOPED_TRACE(c.name);
    reset();
    prepare(new_image());
    const std::string users_image = read_file(current_);
    const std::optional<int> status = run_forked(
        [this, &c](CutOff at) {
          if (at != c.point) return;
          fs::remove(current_);
          fs::create_directory(current_);
          write_file(current_ / "keep", "kept");
        },
        args(ended_parent(), {"--result-file", result_}));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(read_file(forked_stderr_), "orvane-updater: " + c.message + "\n");
    EXPECT_TRUE(read_file(stage_ / "previous.AppImage") == users_image) << "the backup is the user's image";
    EXPECT_EQ(read_file(current_ / "keep"), "kept");
    EXPECT_TRUE(labels().empty());
    EXPECT_EQ(read_file(result_), outcome_failed(c.message));
    EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n" + c.message + "\n");
  }
}

struct Death {
  const char* name;
  appimage::RunMode mode;
  int value;
  const char* status;
};

class InstallRollback : public Install, public ::testing::WithParamInterface<Death> {};

TEST_P(InstallRollback, NewImageThatDiesAtOnceIsRolledBack) {
  appimage::ImageDescription incoming = new_image();
  incoming.run = GetParam().mode;
  incoming.run_value = GetParam().value;
  prepare(incoming);
  const std::string message = std::string("the relaunched app exited immediately with ") + GetParam().status;

  const Finished run = install({"--result-file", result_});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_FALSE(fs::exists(stage_));
  EXPECT_EQ(labels(), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(read_file(result_), outcome_failed(message));
  EXPECT_EQ(log(), REVERIFYING + "\nreplacing " + current_.string() + "\n" + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Deaths, InstallRollback,
                         ::testing::Values(Death{"Killed", appimage::RunMode::Signal, SIGKILL, "signal: 9 (SIGKILL)"},
                                           Death{"ExitedWithZero", appimage::RunMode::Exit, 0, "exit status: 0"}),
                         [](const ::testing::TestParamInfo<Death>& info) { return std::string(info.param.name); });

// The parent finishes writing the download just before it ends, so an
// updater that did not wait would find no image to install.
class InstallWaits : public Install {
 protected:
  void prepare_late_download() {
    part_ = archive_.string() + ".part";
    prepare(new_image(), part_);
  }
  std::map<std::string, std::optional<std::string>> handover_env() const {
    return {{"PART", part_.string()}, {"ARCHIVE", archive_.string()}, {"orvane_CONFIG_DIR", "/inherited/config"}};
  }
  void expect_installed() {
    EXPECT_EQ(label_of(current_), "new");
    const std::vector<AppRun> runs = runs_in(marker_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].config_dir, "/inherited/config") << "inherited without --config-dir";
  }
  fs::path part_;
};

TEST_F(InstallWaits, ForItsOwnParentToEnd) {
  prepare_late_download();
  const fs::path pid_file = dir_ / "updater.pid";
  Launch launch;
  launch.argv = {
      "/bin/sh", "-c",
      "u=$1; shift; \"$u\" install $$ \"$@\" & echo $! > \"$PID_FILE\"; sleep 0.3; mv \"$PART\" \"$ARCHIVE\"", "sh",
      ORVANE_UPDATER_EXE};
  const std::vector<std::string> rest = args(0, {});
  launch.argv.insert(launch.argv.end(), rest.begin() + 2, rest.end());
  launch.env = handover_env();
  launch.env["PID_FILE"] = pid_file.string();
  launch.stderr_file = dir_ / "updater.stderr";

  const pid_t parent = start_unowned(launch);
  ASSERT_GT(parent, 0);
  ASSERT_TRUE(wait_bounded(parent).has_value());
  const pid_t updater = static_cast<pid_t>(std::stol(read_file(pid_file)));
  const std::optional<int> status = wait_bounded(updater);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << read_file(dir_ / "updater.stderr");
  expect_installed();
}

class InstallWaitsForPid : public InstallWaits, public ::testing::WithParamInterface<bool> {};

// Another process is awaited until it is gone; one that has exited but was
// not reaped yet (a zombie) counts as ended.
TEST_P(InstallWaitsForPid, UntilTheProcessIsGone) {
  const bool reaped = GetParam();
  prepare_late_download();
  Launch launch;
  launch.argv = {"/bin/sh", "-c", "sleep 0.3; mv \"$PART\" \"$ARCHIVE\""};
  launch.env = handover_env();
  const pid_t parent = start_unowned(launch);
  ASSERT_GT(parent, 0);
  std::thread reaper;
  if (reaped) reaper = std::thread([parent] { wait_bounded(parent); });

  const Finished run = run_updater(args(parent, {}), dir_.path(), handover_env());
  if (reaper.joinable()) reaper.join();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "");
  expect_installed();
}

INSTANTIATE_TEST_SUITE_P(Parents, InstallWaitsForPid, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Reaped") : std::string("LeftAsZombie");
                         });

}  // namespace

namespace {

// What would be moved or written through must be a plain file: a link or a
// directory is refused before anything changes, and so is a stage that is
// no directory, which cannot be held. The refusal is recorded and logged
// where that is safe, and the application the user had, reached through a
// link too, is started again.
TEST_F(Install, RefusesLinksAndDirectoriesBeforeMovingAnything) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string message;  // {current}, {archive} and {log} stand for the paths
    bool reverified;      // the check belongs to the re-verification
    bool app_restarted;
  };
  const fs::path real = dir_ / "Applications" / "real.AppImage";
  const fs::path elsewhere = dir_ / "elsewhere.log";
  const std::vector<Case> cases = {
      {"current is a directory",
       [this] {
         prepare(new_image());
         fs::remove(current_);
         fs::create_directory(current_);
         write_file(current_ / "keep", "kept");
       },
       "the current AppImage {current} is a directory", false, false},
      {"current is a link",
       [this, &real] {
         prepare(new_image());
         fs::rename(current_, real);
         fs::create_symlink(real, current_);
       },
       "the current AppImage {current} is a symbolic link", false, true},
      {"log is a link",
       [this, &elsewhere] {
         prepare(new_image());
         fs::create_directories(log_.parent_path());
         fs::create_symlink(elsewhere, log_);
       },
       "the log path {log} is a symbolic link", false, true},
      {"staged image is a link into the stage",
       [this] {
         const fs::path inside = stage_ / "real.AppImage";
         prepare(new_image(), inside);
         fs::create_symlink(inside, archive_);
       },
       "the staged AppImage {archive} is a symbolic link", true, true},
      {"stage is a plain file",
       [this] {
         prepare(new_image());
         fs::remove_all(stage_);
         write_file(stage_, "not a directory");
       },
       "locking the stage directory {stage}: Not a directory (os error 20)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.setup();
    const fs::path link_before = fs::is_symlink(current_) ? fs::read_symlink(current_) : fs::path();
    const std::string image_before = fs::is_regular_file(current_) ? read_file(current_) : "";
    const std::string stage_file_before = fs::is_regular_file(stage_) ? read_file(stage_) : "";
    std::string message = c.message;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{current}", current_.string()},
                                     {"{archive}", archive_.string()},
                                     {"{log}", log_.string()},
                                     {"{stage}", stage_.string()}}) {
      if (const auto at = message.find(key); at != std::string::npos) message.replace(at, key.size(), value);
    }

    const Finished run = install({"--result-file", result_});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_text, "orvane-updater: " + message + "\n");
    EXPECT_EQ(read_file(result_), outcome_failed(message));
    if (fs::is_symlink(log_)) {
      EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is written through the log's link";
    } else {
      EXPECT_EQ(log(), (c.reverified ? REVERIFYING + "\n" : "") + message + "\n");
    }
    if (fs::is_directory(current_)) {
      EXPECT_EQ(read_file(current_ / "keep"), "kept");
    } else {
      EXPECT_EQ(read_file(current_), image_before) << "the image is where it was, unchanged";
    }
    if (!stage_file_before.empty()) {
      EXPECT_EQ(read_file(stage_), stage_file_before) << "a stage that is no directory is left as it is";
    }
    if (!link_before.empty()) {
      ASSERT_TRUE(fs::is_symlink(current_));
      EXPECT_EQ(fs::read_symlink(current_), link_before);
    }
    const std::vector<AppRun> runs = runs_once(c.app_restarted ? 1 : 0);
    ASSERT_EQ(runs.size(), c.app_restarted ? 1u : 0u);
    if (c.app_restarted) {
      EXPECT_EQ(runs[0].label, "old");
    }
  }
}

// The application that started an updater, closing for as long as the test
// wants: ended (and reaped) by the test, on every path.
class ClosingApp {
 public:
  explicit ClosingApp(Launch launch) : pid_(start_unowned(launch)) {}
  ClosingApp(const ClosingApp&) = delete;
  ClosingApp& operator=(const ClosingApp&) = delete;
  ~ClosingApp() { end(); }
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_bounded(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// The application's closing: `/bin/sleep` far longer than any test runs.
Launch closing_app() {
  Launch launch;
  launch.argv = {"/bin/sleep", "600"};
  return launch;
}

// Whether the process holds a flock on the file or directory, as
// /proc/locks lists it ("1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> ...").
bool holds_flock(pid_t pid, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::istringstream lines(read_file("/proc/locks"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, holder, where;
    fields >> number >> kind >> advisory >> mode >> holder >> where;
    const std::string inode = ":" + std::to_string(info.st_ino);
    if (kind == "FLOCK" && holder == std::to_string(pid) && where.size() > inode.size() &&
        where.compare(where.size() - inode.size(), inode.size(), inode) == 0) {
      return true;
    }
  }
  return false;
}

// The pid a shell wrote to the file, once it is there.
pid_t pid_written_to(const fs::path& file) {
  pid_t pid = -1;
  eventually([&] {
    const std::string text = fs::exists(file) ? read_file(file) : "";
    if (text.empty() || text.back() != '\n') return false;
    pid = static_cast<pid_t>(std::stol(text));
    return true;
  });
  return pid;
}

// The updater started with `launch`, once it holds the stage directory:
// from then on it waits for its application. -1, failing the test, when it
// cannot be started.
pid_t start_holding_stage(const Launch& launch, const fs::path& stage) {
  const pid_t updater = start_unowned(launch);
  if (updater <= 0) {
    ADD_FAILURE() << "cannot start " << launch.argv.at(0);
    return -1;
  }
  EXPECT_TRUE(eventually([&] { return holds_flock(updater, stage); }));
  return updater;
}

// A parent pid that cannot be waited for is refused and recorded at once,
// but the application is started again only once the process that started
// the updater, the application still closing, has ended: never two copies.
TEST_F(Install, RefusedParentPidWaitsForItsOwnParentBeforeStartingTheOldImage) {
  struct Case {
    std::string pid;      // empty: the updater's own pid, given by the shell that becomes it
    std::string message;  // {pid} stands for the updater's own pid
  };
  const std::vector<Case> cases = {
      {"1", "parent pid 1 does not name another process"},
      {"0", "parent pid 0 does not name another process"},
      {"2147483648", "parent pid 2147483648 does not name another process"},
      {"+4294967295", "parent pid 4294967295 does not name another process"},
      {"12ab", "parent pid is not an unsigned integer"},
      {"", "parent pid {pid} does not name another process"},
  };
  const fs::path config = dir_ / "config";
  const fs::path pid_file = dir_ / "updater.pid";
  const fs::path stderr_file = dir_ / "updater.stderr";
  const fs::path closed_image = dir_ / "closed.AppImage";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid.empty() ? std::string("own pid") : c.pid);
    reset();
    fs::remove(pid_file);
    prepare(new_image());
    // What the current path holds once the application has closed: only an
    // updater that waited for that starts this one.
    make_image(closed_image, image("1.0.0", "after-close"));

    // The application starts the updater, then goes on closing until the
    // test ends it.
    Launch launch;
    launch.argv = {"/bin/sh", "-c",
                   "if [ -n \"$OWN_PID\" ]; then /bin/sh -c 'exec \"$0\" install $$ \"$@\"' \"$0\" \"$@\" &\n"
                   "else \"$0\" install \"$@\" &\nfi\n"
                   "echo $! > \"$PID_FILE\"; exec /bin/sleep 600",
                   ORVANE_UPDATER_EXE};
    const std::vector<std::string> rest = args(c.pid, {"--result-file", result_, "--config-dir", config});
    launch.argv.insert(launch.argv.end(), rest.begin() + (c.pid.empty() ? 2 : 1), rest.end());
    launch.env = {{"PID_FILE", pid_file.string()}, {"OWN_PID", c.pid.empty() ? "yes" : ""}};
    launch.stderr_file = stderr_file;
    ClosingApp app(launch);
    ASSERT_GT(app.pid(), 0);
    const pid_t updater = pid_written_to(pid_file);
    ASSERT_GT(updater, 0);
    std::string message = c.message;
    if (const auto at = message.find("{pid}"); at != std::string::npos) {
      message.replace(at, 5, std::to_string(updater));
    }

    // Recorded (logged first) while the application is still closing.
    ASSERT_TRUE(eventually([&] { return fs::exists(result_) && read_file(result_) == outcome_failed(message); }));
    EXPECT_EQ(log(), message + "\n");
    EXPECT_TRUE(runs_in(marker_).empty());
    fs::rename(closed_image, current_);
    app.end();

    const std::optional<int> status = wait_bounded(updater);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_EQ(read_file(stderr_file), "orvane-updater: " + message + "\n");
    EXPECT_EQ(label_of(archive_), "new");
    EXPECT_TRUE(fs::exists(stage_));
    const std::vector<AppRun> runs = runs_once(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "after-close") << "started only once the application had ended";
    EXPECT_EQ(runs[0].config_dir, config.string());
  }
}

// The parent awaited is the one the updater started under. An application
// that closes as soon as the updater is at work leaves it adopted by this
// test, a subreaper as a session's service manager is; the old image is
// started then, not once the adopter ends. After an install cut off between
// its moves, the image is put back before the refusal, and started.
TEST_F(Install, RefusedParentPidIsNeverAwaitedThroughTheAdopter) {
  const std::string refusal = "parent pid 0 does not name another process";
  const std::string put_back = "an earlier install was cut off between its moves; put " +
                               (stage_ / "previous.AppImage").string() + " back at " + current_.string() + "\n";
  const fs::path pid_file = dir_ / "updater.pid";
  for (const bool cut_off : {false, true}) {
    SCOPED_TRACE(cut_off ? "cut off between the moves" : "as left");
    reset();
    fs::remove(pid_file);
    prepare(new_image());
    if (cut_off) fs::rename(current_, stage_ / "previous.AppImage");
    Launch launch;
    launch.argv = {"/bin/sh", "-c", "\"$0\" install \"$@\" &\necho $! > \"$PID_FILE\"; exec /bin/sleep 600",
                   ORVANE_UPDATER_EXE};
    const std::vector<std::string> rest = args("0", {"--result-file", result_});
    launch.argv.insert(launch.argv.end(), rest.begin() + 1, rest.end());
    launch.env = {{"PID_FILE", pid_file.string()}};
    ClosingApp app(launch);
    ASSERT_GT(app.pid(), 0);
    const pid_t updater = pid_written_to(pid_file);
    ASSERT_GT(updater, 0);
    ASSERT_TRUE(eventually([&] { return holds_flock(updater, stage_); }));
    app.end();

    const std::optional<int> status = wait_bounded(updater);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_EQ(read_file(result_), outcome_failed(refusal));
    EXPECT_EQ(log(), (cut_off ? put_back : "") + refusal + "\n");
    EXPECT_EQ(label_of(current_), "old");
    const std::vector<AppRun> runs = runs_once(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "old");
  }
}

// A parent that outlives the wait (an adopter, which never ends) does not
// hold the old image back for ever.
TEST(OwnParentWait, EndsAtItsLimit) {
  const auto limit = std::chrono::milliseconds(300);
  const auto begun = std::chrono::steady_clock::now();
  orvane_updater::system::wait_for_own_parent(::getppid(), limit);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, limit);
}

// One install holds the stage directory while it waits for the application:
// every other install or verify of that stage refuses at once and touches
// nothing (no extraction, no outcome record, no application started); an
// install leaves only its line in the log. The holder then installs as if
// alone.
TEST_F(Install, ConcurrentRunsOnOneStageRefuseAtOnce) {
  prepare(new_image());
  ClosingApp app(closing_app());
  ASSERT_GT(app.pid(), 0);
  Launch first = updater(args(app.pid(), {"--result-file", result_}));
  first.stderr_file = dir_ / "first.stderr";
  const pid_t holder = start_holding_stage(first, stage_);
  ASSERT_GT(holder, 0);

  const std::string busy = "another update is in progress in " + stage_.string();
  const std::vector<std::vector<std::string>> others = {
      args(app.pid(), {"--result-file", result_}),
      args(app.pid(), {"--result-file", result_}),
      args("+0", {"--result-file", result_}),
      {"verify", archive_, sums_, ASSET, stage_, VERSION},
  };
  std::vector<pid_t> started;
  for (std::size_t i = 0; i < others.size(); ++i) {
    Launch launch = updater(others[i]);
    launch.stderr_file = dir_ / ("other-" + std::to_string(i) + ".stderr");
    started.push_back(start_unowned(launch));
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(started[i], 0);
    const std::optional<int> status = wait_bounded(started[i]);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_EQ(read_file(dir_ / ("other-" + std::to_string(i) + ".stderr")), "orvane-updater: " + busy + "\n");
  }
  EXPECT_TRUE(fs::is_empty(stage_)) << "nothing extracted";
  EXPECT_FALSE(fs::exists(result_)) << "the holder's record is the holder's to write";
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_EQ(label_of(archive_), "new");
  EXPECT_EQ(log(), busy + "\n" + busy + "\n" + busy + "\n");
  EXPECT_TRUE(runs_in(marker_).empty());

  app.end();
  const std::optional<int> status = wait_bounded(holder);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << read_file(dir_ / "first.stderr");
  expect_installed_new(busy + "\n" + busy + "\n" + busy + "\n");
}

// Signals such as a logout or a shutdown sends every process: while the
// updater waits for the application they end it as they end any program,
// with nothing moved; once the images move, every signal that can be held
// (all but those a fault raises) waits until the swap, the watch and the
// clean-up have run to their end, so the next update into the same stage
// goes through. The application started meanwhile blocks none, and ignores
// none but the two the C library keeps for itself.
TEST_F(Install, SignalsTakeEffectOnlyOnceTheSwapHasEnded) {
  prepare(new_image());
  ClosingApp app(closing_app());
  ASSERT_GT(app.pid(), 0);
  // Without a core file from the signals that leave one.
  Launch launch;
  launch.argv = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"", ORVANE_UPDATER_EXE};
  const std::vector<std::string> rest = args(app.pid(), {"--result-file", result_});
  launch.argv.insert(launch.argv.end(), rest.begin(), rest.end());

  const pid_t waiting = start_holding_stage(launch, stage_);
  ASSERT_GT(waiting, 0);
  ::kill(waiting, SIGTERM);
  std::optional<int> status = wait_bounded(waiting);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  EXPECT_EQ(label_of(current_), "old");
  EXPECT_EQ(label_of(archive_), "new");
  EXPECT_FALSE(fs::exists(result_));
  EXPECT_TRUE(runs_in(marker_).empty());

  const pid_t swapping = start_holding_stage(launch, stage_);
  ASSERT_GT(swapping, 0);
  app.end();
  // There from the first move until the clean-up, which follows the watch.
  ASSERT_TRUE(eventually([&] { return fs::exists(stage_ / "previous.AppImage"); }));
  // Every signal but those of a fault and those that cannot be held; not
  // the two the C library keeps for itself below SIGRTMIN either.
  std::set<int> signals;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (signal < 32 || signal >= SIGRTMIN) signals.insert(signal);
  }
  std::set<int> sent = signals;
  for (int unheld : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS, SIGKILL, SIGSTOP}) sent.erase(unheld);
  for (int signal : sent) ::kill(swapping, signal);
  status = wait_bounded(swapping);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(sent.count(WTERMSIG(*status)), 1u) << WTERMSIG(*status);
  expect_installed_new();
  const std::vector<AppRun> runs = runs_in(marker_);
  ASSERT_EQ(runs.size(), 1u);
  std::istringstream lines(read_file("/proc/" + std::to_string(runs[0].pid) + "/status"));
  std::map<std::string, unsigned long long> masks;
  for (std::string line; std::getline(lines, line);) {
    for (const char* name : {"SigBlk", "SigIgn"}) {
      if (line.rfind(std::string(name) + ":", 0) == 0) masks[name] = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks["SigBlk"], 0u);
  for (int signal : signals) EXPECT_EQ(masks["SigIgn"] & (1ull << (signal - 1)), 0u) << signal;

  fs::create_directories(stage_);
  make_image(archive_, image(VERSION, "newer"));
  write_file(sums_, checksum_line(archive_, ASSET));
  const Finished next = install({"--result-file", result_});
  EXPECT_EQ(next.exit_code, 0) << next.stderr_text;
  EXPECT_EQ(label_of(current_), "newer");
  EXPECT_FALSE(fs::exists(stage_));
  EXPECT_EQ(read_file(result_), R"({"version":"2.0.0","ok":true})");
}

// Started with its standard descriptors closed, the updater has them on the
// null device before it opens anything, so neither the stage's lock nor a
// file it writes takes one of their numbers; the install goes on as usual.
TEST_F(Install, ClosedStandardDescriptorsAreNeverReused) {
  prepare(new_image());
  ClosingApp app(closing_app());
  ASSERT_GT(app.pid(), 0);
  Launch launch;
  launch.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", ORVANE_UPDATER_EXE};
  const std::vector<std::string> rest = args(app.pid(), {"--result-file", result_});
  launch.argv.insert(launch.argv.end(), rest.begin(), rest.end());
  const pid_t updater = start_holding_stage(launch, stage_);
  ASSERT_GT(updater, 0);
  for (int fd = 0; fd <= 2; ++fd) {
    SCOPED_TRACE(fd);
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(updater) + "/fd/" + std::to_string(fd), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(target, "/dev/null");
  }

  app.end();
  const std::optional<int> status = wait_bounded(updater);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  expect_installed_new();
}

// Started with SIGCHLD ignored (it survives exec, and an application or a
// shell may pass it on), the updater still sees its extraction runs end and
// still rolls back an application that ends at once.
TEST_F(Install, SigchldIgnoredByTheStarterChangesNothing) {
  struct Case {
    const char* name;
    appimage::RunMode run;
    std::string stderr_text;
    std::vector<std::string> started;
  };
  for (const Case& c : {
           Case{"installs", appimage::RunMode::Stay, "", {"new"}},
           Case{"rolls back",
                appimage::RunMode::Exit,
                "orvane-updater: the relaunched app exited immediately with exit status: 0\n",
                {"new", "old"}},
       }) {
    SCOPED_TRACE(c.name);
    reset();
    appimage::ImageDescription incoming = new_image();
    incoming.run = c.run;
    if (c.run == appimage::RunMode::Exit) incoming.run_value = 0;
    prepare(incoming);
    Launch launch;
    launch.argv = {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\"", ORVANE_UPDATER_EXE};
    const std::vector<std::string> rest = args(ended_parent(), {});
    launch.argv.insert(launch.argv.end(), rest.begin(), rest.end());
    const Finished run = orvane_core::testing::run(launch);
    EXPECT_EQ(run.stderr_text, c.stderr_text);
    EXPECT_EQ(run.exit_code, c.stderr_text.empty() ? 0 : 1);
    EXPECT_EQ(label_of(current_), c.started.back());
    EXPECT_FALSE(fs::exists(stage_));
    EXPECT_EQ(labels(), c.started);
  }
}

// A FIFO as the log is never waited on: the install goes through unlogged.
TEST_F(Install, FifoLogDoesNotHang) {
  prepare(new_image());
  fs::create_directories(log_.parent_path());
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  const Finished run = install();
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_FALSE(run.timed_out);
}

}  // namespace
