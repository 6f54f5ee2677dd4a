#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/host/local.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvane_core::host::local {
namespace {

using std::filesystem::path;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(d / "sub");
    auto opened = host->watch({d});
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    receiver.emplace(std::move(opened->first));
    handle = std::move(opened->second);
  }
  // Everything reported until nothing more comes for a while, after a first
  // batch that is waited for as long as a starved machine may need.
  std::vector<Batch> batches() {
    std::vector<Batch> out;
    if (auto first = receiver->recv_for(testing::OBSERVE_LIMIT)) out.push_back(std::move(*first));
    while (auto batch = receiver->recv_for(400ms)) out.push_back(std::move(*batch));
    return out;
  }
  // The paths of batches() in order, each once: one file written may span
  // two windows when a starved machine pauses the writer in the middle.
  Batch paths() {
    Batch out;
    for (const Batch& batch : batches()) {
      for (const path& p : batch) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
      }
    }
    return out;
  }
  // What arrives before a short quiet: for changes that must not be reported.
  std::vector<Batch> batches_now() {
    std::vector<Batch> out;
    while (auto batch = receiver->recv_for(400ms)) out.push_back(std::move(*batch));
    return out;
  }
  std::shared_ptr<const LocalHost> host = LocalHost::create(HostEnv{});
  TempDir tmp;
  path d = tmp.path() / "w";
  std::optional<BatchReceiver> receiver;
  std::unique_ptr<WatchHandle> handle;
};

TEST_F(Watch, ChangesArriveInOneBatchEachPathOnce) {
  // The changes fall into one window unless a starved machine stretches
  // them past it; then they are tried again under fresh names.
  std::vector<Batch> got;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string n = std::to_string(attempt);
    write_file(d / ("existing" + n), "x");
    batches();
    write_file(d / ("new" + n), "1");
    for (int i = 0; i < 3; ++i) write_file(d / ("existing" + n), std::to_string(i));
    fs::rename(d / ("new" + n), d / ("renamed" + n));
    fs::remove(d / ("existing" + n));
    write_file(d / "sub" / ("deep" + n), "not reported");
    got = batches();
    if (got.size() != 1) continue;
    EXPECT_EQ(got[0], (Batch{d / ("new" + n), d / ("existing" + n), d / ("renamed" + n)}));
    return;
  }
  ADD_FAILURE() << "five times the changes came in " << got.size() << " batches";
}

TEST_F(Watch, ThreadCarriesItsName) {
  bool found = false;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    found = found || testing::read_file(task.path() / "comm") == "orvane-host-wat\n";
  }
  EXPECT_TRUE(found);
}

TEST_F(Watch, ReadingReportsNothing) {
  write_file(d / "f", "x");
  batches();
  std::ifstream(d / "f").get();
  EXPECT_TRUE(batches_now().empty());
}

TEST_F(Watch, GivenSpellingThroughASymbolicLink) {
  fs::create_directory_symlink(d, tmp.path() / "link");
  ASSERT_TRUE(handle->set_dirs({tmp.path() / "link"}).has_value());
  write_file(d / "f", "x");
  EXPECT_EQ(paths(), Batch{tmp.path() / "link" / "f"});
}

TEST_F(Watch, AGitignoreChangeClearsTheCacheBeforeItsBatch) {
  write_file(d / "x.log", "");
  auto ignored = [&] {
    const std::vector<Entry> entries = host->read_dir(d, d).value();
    for (const Entry& e : entries) {
      if (e.name == "x.log") return e.ignored;
    }
    return false;
  };
  EXPECT_FALSE(ignored());
  batches();
  write_file(d / "not.gitignore", "*.log\n");
  batches();
  EXPECT_FALSE(ignored());
  write_file(d / ".gitignore", "*.log\n");
  ASSERT_FALSE(paths().empty());
  EXPECT_TRUE(ignored());
}

TEST_F(Watch, DeletingTheWatchedDirectoryReportsIt) {
  fs::remove(d / "sub");
  batches();
  fs::remove(d);
  const std::vector<Batch> got = batches();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], Batch{d});
}

TEST_F(Watch, SetDirsReplacesTheWatchedSet) {
  ASSERT_TRUE(handle->set_dirs({}).has_value());
  write_file(d / "a", "");
  EXPECT_TRUE(batches_now().empty());
  ASSERT_TRUE(handle->set_dirs({tmp.path() / "missing", d / "sub"}).has_value());
  write_file(d / "sub/b", "");
  EXPECT_EQ(paths(), Batch{d / "sub/b"});
  // Two spellings of one directory share inotify's descriptor: dropping one
  // keeps the other.
  ASSERT_TRUE(handle->set_dirs({d, d / "sub/.."}).has_value());
  ASSERT_TRUE(handle->set_dirs({d / "sub/.."}).has_value());
  write_file(d / "c", "");
  EXPECT_EQ(paths().size(), 1u);
}

TEST_F(Watch, DroppingTheHandleEndsTheStream) {
  write_file(d / "a", "");
  EXPECT_EQ(paths(), Batch{d / "a"});
  write_file(d / "b", "");  // being collected when the handle goes
  handle.reset();
  // The stream ends, dropping what was being collected, unless a starved
  // machine let that batch's window (or windows) close before the handle
  // went.
  auto rest = receiver->recv_for(testing::OBSERVE_LIMIT);
  while (rest) {
    EXPECT_EQ(*rest, Batch{d / "b"});
    rest = receiver->recv_for(testing::OBSERVE_LIMIT);
  }
  EXPECT_FALSE(rest.has_value());
  EXPECT_TRUE(receiver->closed());
}

}  // namespace
}  // namespace orvane_core::host::local
