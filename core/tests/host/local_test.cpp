/*
 * Exercises LocalHost against real files in a fresh temporary directory for each test. The tests
 * cover listing order and the ignored, directory and link marks. They also cover stat and exists
 * on links, size limits and blocking behaviour of read_file, and the refusals of the create,
 * rename and remove calls. The bounded search and path helpers are tested last. Results are
 * checked through the host calls and cross-checked with std::filesystem where the disk state
 * matters.
 */
#include "orvane_core/host/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane_core::host::local {
namespace {

using base::ErrorKind;
using std::filesystem::path;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Each test gets its own TempDir, so files made by one test never show up in another.
class LocalHostTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because the helper returns a value; on a failed read it returns
  // an empty list and the caller's comparison fails too.
  std::vector<std::string> names(const path& dir, const std::optional<path>& root = std::nullopt) {
    auto entries = host->read_dir(dir, root);
    EXPECT_TRUE(entries.has_value());
    std::vector<std::string> out;
    if (entries) {
      for (const Entry& e : *entries) out.push_back(e.name);
    }
    return out;
  }
  // Passes dir as both directory and root, so ignore rules from that directory apply to the
  // entries. A missing name records a failure and yields a default Entry so the loop goes on.
  Entry entry(const path& dir, const std::string& name) {
    const std::vector<Entry> entries = host->read_dir(dir, dir).value();
    for (const Entry& e : entries) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
  }

  // tmp is declared before d, so it is built first; d reads tmp.path() in its initializer and
  // depends on that order.
  TempDir tmp;
  path d = tmp.path();
  std::shared_ptr<const LocalHost> host = LocalHost::create(HostEnv{});
};

TEST_F(LocalHostTest, ListingOrderDirectoriesFirstThenCaseInsensitively) {
  write_file(d / "b.txt", "");
  fs::create_directory(d / "A");
  write_file(d / "a.md", "");
  fs::create_directory(d / "Z");
  fs::create_symlink(d / "A", d / "link");
  write_file(d / "\xC4\xB0x", "");  // U+0130 lowers to "i" and U+0307, after "i" and before "j"
  write_file(d / "j", "");
  write_file(d / "i", "");
  // Directories come first, themselves compared case-insensitively; the link to A counts as a
  // directory. Then files follow by lowercased name, so "a.md" precedes "b.txt" although "A" and
  // "Z" are directories.
  EXPECT_EQ(names(d), (std::vector<std::string>{"A", "link", "Z", "a.md", "b.txt", "i", "\xC4\xB0x", "j"}));
}

// The files written here are not read. The list is built by hand to test sort_entries alone.
// "Readme" and "README" both lowercase to "readme", so the sort must be stable to keep their given
// order, while the directory "b" still moves to the front.
TEST_F(LocalHostTest, EqualLowerCasedNamesKeepTheReaderOrder) {
  write_file(d / "Readme", "");
  write_file(d / "README", "");
  std::vector<ListedEntry> entries = {{Entry{"Readme", false, false, false}, "d/Readme"},
                                      {Entry{"README", false, false, false}, "d/README"},
                                      {Entry{"b", true, false, false}, "d/b"}};
  sort_entries(entries);
  EXPECT_EQ(entries[0].first.name, "b");
  EXPECT_EQ(entries[1].first.name, "Readme");
  EXPECT_EQ(entries[2].first.name, "README");
}

// lowercase applies full Unicode rules: one character may become two.
TEST_F(LocalHostTest, LowerCasing) {
  EXPECT_EQ(lowercase("ABC\xC3\x84"), "abc\xC3\xA4");
  // U+0130 lowers to "i" followed by a combining dot, growing from two bytes to three.
  EXPECT_EQ(lowercase("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(lowercase("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(lowercase("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");  // not final
}

// Checks the ignore, directory and link marks with a root given. ".git" as a directory is always
// ignored. The file ".GIT" is not, so the match is case-sensitive. A link to ".git" is reported as
// a directory but not ignored. A dangling link is neither a directory nor ignored. "x.log" is
// ignored through the *.log rule.
TEST_F(LocalHostTest, Marks) {
  fs::create_directory(d / ".git");
  write_file(d / ".GIT", "");
  fs::create_symlink(d / ".git", d / "dirlink");
  fs::create_symlink(d / "missing", d / "dangling");
  write_file(d / ".gitignore", "*.log\n");
  write_file(d / "x.log", "");
  const struct {
    const char* name;
    bool is_dir, is_symlink, ignored;
  } cases[] = {
      {".git", true, false, true},      {".GIT", false, false, false}, {"dirlink", true, true, false},
      {"dangling", false, true, false}, {"x.log", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Entry e = entry(d, c.name);
    EXPECT_EQ(e.is_dir, c.is_dir);
    EXPECT_EQ(e.is_symlink, c.is_symlink);
    EXPECT_EQ(e.ignored, c.ignored);
  }
  // Without a root only ".git" is marked.
  const std::vector<Entry> unrooted = host->read_dir(d, std::nullopt).value();
  // Without a root the .gitignore file is not consulted, so x.log is no longer marked.
  for (const Entry& e : unrooted) EXPECT_EQ(e.ignored, e.name == ".git") << e.name;
}

TEST_F(LocalHostTest, StatAndExists) {
  write_file(d / "ten", "0123456789");
  fs::create_symlink(d / "ten", d / "link");
  fs::create_symlink(d / "missing", d / "dangling");
  // stat on a link follows it for size (10 bytes of the target) yet still flags is_symlink.
  const Meta meta = host->stat(d / "link").value();
  EXPECT_TRUE(meta.is_symlink);
  EXPECT_FALSE(meta.is_dir);
  EXPECT_EQ(meta.len, 10u);
  ASSERT_TRUE(meta.mtime.has_value());
  // A dangling link fails stat with NotFound, and exists reports false, so both follow the link to
  // its missing target.
  EXPECT_EQ(host->stat(d / "dangling").error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(host->exists(d / "dangling"));
  EXPECT_TRUE(host->exists(d / "ten"));

  ::chmod((d / "ten").c_str(), 0444);
  EXPECT_TRUE(host->stat(d / "ten")->readonly);
  // Before the epoch: floored seconds, non-negative nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {-2, 750'000'000}};
  // UTIME_OMIT leaves the access time unchanged; only the modification time is set to 1.25 seconds
  // before the epoch.
  ASSERT_EQ(::utimensat(AT_FDCWD, (d / "ten").c_str(), times, 0), 0);
  // -1.25 s is stored as floored seconds -2 plus 750,000,000 ns, keeping the nanosecond part in
  // [0, 1e9).
  EXPECT_EQ(host->stat(d / "ten")->mtime, (MTime{-2, 750'000'000}));
}

// The limit is inclusive: a 5-byte file reads under limit 5, while 6 bytes fails with FileTooLarge
// and a message giving the size and the limit.
TEST_F(LocalHostTest, ReadFileLimits) {
  write_file(d / "five", "12345");
  write_file(d / "six", "123456");
  EXPECT_EQ(host->read_file(d / "five", 5).value(), "12345");
  const base::Error big = host->read_file(d / "six", 5).error();
  EXPECT_EQ(big.kind(), ErrorKind::FileTooLarge);
  EXPECT_EQ(big.message(), (d / "six").native() + " is 6 bytes, over the 5 limit");
  const base::Error dir = host->read_file(d, 5).error();
  EXPECT_EQ(dir.kind(), ErrorKind::IsADirectory);
  EXPECT_EQ(dir.message(), d.native() + " is a directory");
  // A device that never ends is cut one byte past the limit.
  EXPECT_EQ(host->read_file("/dev/zero", 100).error().kind(), ErrorKind::FileTooLarge);
  // The explicit length keeps the embedded NUL; a plain literal would end the name at "nul".
  EXPECT_EQ(host->read_file(d / std::string("nul\0x", 5), 5).error().message(),
            "file name contained an unexpected NUL byte");
}

TEST_F(LocalHostTest, ReadFileOnAFifoDoesNotBlock) {
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  // With no writer on the fifo, read_file returns empty text instead of waiting for one to appear.
  EXPECT_EQ(host->read_file(d / "fifo", 100).value(), "");
  // With a writer that keeps it open and sends nothing more.
  const int writer = ::open((d / "fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  EXPECT_EQ(host->read_file(d / "fifo", 100).value(), "abc");
  ::close(writer);
}

// write_file reports the new file's Meta, so the length comes back without a separate stat.
TEST_F(LocalHostTest, WriteCreateAndCreateDir) {
  const Meta meta = host->write_file(d / "f", "hello").value();
  EXPECT_EQ(meta.len, 5u);
  EXPECT_EQ(testing::read_file(d / "f"), "hello");
  EXPECT_EQ(host->create_file_new(d / "f").error().kind(), ErrorKind::AlreadyExists);
  fs::create_symlink(d / "missing", d / "dangling");
  EXPECT_EQ(host->create_file_new(d / "dangling").error().kind(), ErrorKind::AlreadyExists);
  EXPECT_FALSE(fs::exists(d / "missing"));
  EXPECT_TRUE(host->create_file_new(d / "new").has_value());

  // A recursive create_dir succeeds again on an existing tree. Non-recursive, it fails with
  // AlreadyExists on an existing path, fails with NotFound on a missing parent, and fails under a
  // regular file.
  EXPECT_TRUE(host->create_dir(d / "x/y/z", true).has_value());
  EXPECT_TRUE(host->create_dir(d / "x/y/z", true).has_value());
  EXPECT_EQ(host->create_dir(d / "x/y/z", false).error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(host->create_dir(d / "q/r", false).error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(host->create_dir(d / "f/sub", true).has_value());
}

// rename never overwrites: an existing file or even a dangling link at the target gives
// AlreadyExists, and both files keep their contents.
TEST_F(LocalHostTest, RenameRefusesAnExistingTarget) {
  write_file(d / "from", "1");
  write_file(d / "to", "2");
  fs::create_symlink(d / "missing", d / "dangling");
  for (const char* target : {"to", "dangling"}) {
    SCOPED_TRACE(target);
    const base::Error e = host->rename(d / "from", d / target).error();
    EXPECT_EQ(e.kind(), ErrorKind::AlreadyExists);
    EXPECT_EQ(e.message(), (d / target).native() + " already exists");
  }
  EXPECT_EQ(testing::read_file(d / "from"), "1");
  EXPECT_EQ(testing::read_file(d / "to"), "2");
  EXPECT_TRUE(host->rename(d / "from", d / "moved").has_value());
  EXPECT_EQ(testing::read_file(d / "moved"), "1");
}

TEST_F(LocalHostTest, RemoveNeverFollowsLinks) {
  fs::create_directories(d / "keep/inner");
  write_file(d / "keep/inner/f", "x");
  fs::create_directories(d / "tree/sub");
  write_file(d / "tree/sub/f", "x");
  fs::create_symlink(d / "keep", d / "tree/link");
  fs::create_symlink(d / "keep", d / "toplink");

  // Removing a link to a directory removes only the link, even non-recursively.
  EXPECT_TRUE(host->remove(d / "toplink", false).has_value());
  EXPECT_EQ(host->remove(d / "tree", false).error().kind(), ErrorKind::DirectoryNotEmpty);
  EXPECT_TRUE(host->remove(d / "tree", true).has_value());
  EXPECT_FALSE(fs::exists(d / "tree"));
  EXPECT_TRUE(fs::exists(d / "keep/inner/f"));
  EXPECT_EQ(host->remove(d / "tree", true).error().kind(), ErrorKind::NotFound);
}

// Builds two roots to probe search. The query matches file names as a case-insensitive substring.
// Without hidden, dot directories and gitignored directories are skipped; with hidden both are
// searched. A root's own files come before those of its subdirectories, which follow listing order
// (.github, a, out).
TEST_F(LocalHostTest, SearchLimits) {
  fs::create_directories(d / "r1/a");
  fs::create_directories(d / "r1/.github");
  fs::create_directories(d / "r1/out");
  fs::create_directories(d / "r2");
  write_file(d / "r1/.gitignore", "out/\n");
  write_file(d / "r1/readme.md", "");
  write_file(d / "r1/a/ReadMe", "");
  write_file(d / "r1/.github/readme", "");
  write_file(d / "r1/out/readme", "");
  write_file(d / "r2/readme", "");
  for (const char* n : {"a1", "a2", "a3"}) write_file(d / "r2" / n, "");
  auto found = [&](std::vector<path> roots, const char* query, std::uint64_t limit, std::uint64_t max_dirs,
                   bool hidden = false) {
    std::vector<std::string> out;
    for (const SearchHit& hit : host->search(roots, query, limit, max_dirs, hidden)) {
      out.push_back(fs::relative(hit.path, d).native());
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(found({d / "r1"}, "READ", 100, 100), (V{"r1/readme.md", "r1/a/ReadMe"}));
  EXPECT_EQ(found({d / "r1"}, "READ", 100, 100, true),
            (V{"r1/readme.md", "r1/.github/readme", "r1/a/ReadMe", "r1/out/readme"}));
  // A limit of zero returns nothing, even for an empty query that would match every name.
  EXPECT_EQ(found({d / "r1"}, "", 0, 100), V{});
  EXPECT_EQ(found({d / "r1"}, "", 100, 0), V{});
  // max_dirs counts directories across all roots: with 1, only r1 is read and r2 never is.
  EXPECT_EQ(found({d / "r1", d / "r2"}, "read", 100, 1), (V{"r1/readme.md"}));
  // The limit stops the search once two hits are found, before a3.
  EXPECT_EQ(found({d / "r2"}, "a", 2, 100), (V{"r2/a1", "r2/a2"}));
  // A link loop ends at max_dirs.
  fs::create_symlink(d / "r2", d / "r2/loop");
  // Search follows the link, so each pass through r2/loop finds another a1 under a longer path;
  // five directories give five hits.
  EXPECT_EQ(found({d / "r2"}, "a1", 100, 5).size(), 5u);
}

// join returns the second path when it is absolute, adds no extra separator after "a/", and leaves
// a trailing separator for an empty second part. A local host has no id and is always connected.
TEST_F(LocalHostTest, PathRules) {
  EXPECT_FALSE(host->is_absolute(""));
  EXPECT_TRUE(host->is_absolute("/x"));
  EXPECT_EQ(host->join("/a", "/b"), path("/b"));
  EXPECT_EQ(host->join("a/", "b"), path("a/b"));
  EXPECT_EQ(host->join("a", "b"), path("a/b"));
  EXPECT_EQ(host->join("a", ""), path("a/"));
  EXPECT_FALSE(host->id().has_value());
  EXPECT_TRUE(host->is_connected());
  EXPECT_EQ(host->separator(), '/');
  // canonicalize fails with NotFound when the final component is missing.
  EXPECT_EQ(host->canonicalize(d / "." / "missing").error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace orvane_core::host::local
