/*
 * Checks the guarded file helpers against entries that could redirect a write or a removal:
 * symbolic links, other file types, hard links, other users' files, and directories that others
 * may write to or own. Each refusal is an error whose text names the path and the reason. A file
 * named victim shows that nothing reached past the entry. Cases that give files to another user
 * need root and are skipped otherwise.
 */
#include "orvane_core/base/own_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/base/file_io.h"
#include "support/temp_dir.h"

namespace orvane_core::base {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Another user's id; only root can give a file to one.
constexpr uid_t SOMEONE_ELSE = 65534;

// Binding the socket creates a socket file at the path, and the file stays after the descriptor
// closes.
void make_socket(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Gives empty text for success, so expected and actual outcomes compare as strings.
std::string error_of(const Status& status) { return status ? "" : status.error().to_string(); }

TEST(OwnFile, OnlyARegularFileOfOursIsOpenedForWritingOrRemoved) {
  // refusal is what checking or opening for writing reports. refusal_as_socket is what removal
  // reports when sockets are allowed, so a socket is refused only by the first.
  struct Case {
    std::string what;
    std::function<void(const fs::path& entry, const fs::path& victim)> make;
    std::string refusal;  // after "leaving <entry> alone: "; empty: accepted
    std::string refusal_as_socket;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a regular file of ours", [](const fs::path& e, const fs::path&) { write_file(e, "4242"); }, "", ""},
      {"a link to a file", [](const fs::path& e, const fs::path& v) { fs::create_symlink(v, e); },
       "it is a symbolic link", "it is a symbolic link"},
      {"a dangling link", [](const fs::path& e, const fs::path& v) { fs::create_symlink(v.native() + "-none", e); },
       "it is a symbolic link", "it is a symbolic link"},
      {"a FIFO", [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
       "it is not a regular file", "it is neither a regular file nor a socket"},
      {"a directory", [](const fs::path& e, const fs::path&) { fs::create_directory(e); }, "it is not a regular file",
       "it is neither a regular file nor a socket"},
      {"a second name of a file", [](const fs::path& e, const fs::path& v) { fs::create_hard_link(v, e); },
       "it has 2 hard links", "it has 2 hard links"},
      {"a socket", [](const fs::path& e, const fs::path&) { make_socket(e); }, "it is not a regular file", ""},
      {"another user's file",
       [](const fs::path& e, const fs::path&) {
         write_file(e, "4242");
         ASSERT_EQ(::chown(e.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
       },
       "it belongs to user 65534", "it belongs to user 65534", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a file to another user needs root; without it the case is skipped.
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    const fs::path entry = dir / "daemon.lock";
    const fs::path victim = dir / "victim";
    // The links in the cases point at this file, so its unchanged content shows that no operation
    // went through them.
    write_file(victim, "precious");
    c.make(entry, victim);
    const std::string prefix = "leaving " + entry.native() + " alone: ";

    EXPECT_EQ(error_of(check_own_entry(entry)), c.refusal.empty() ? "" : prefix + c.refusal);
    {
      // The block closes any opened descriptor before the entry is removed.
      Result<UniqueFd> opened = open_own_file(entry, O_WRONLY);
      EXPECT_EQ(opened ? "" : opened.error().to_string(), c.refusal.empty() ? "" : prefix + c.refusal);
    }

    // The true argument lets removal accept a socket, so the socket case is removed.
    EXPECT_EQ(error_of(remove_own_file(entry, true)), c.refusal_as_socket.empty() ? "" : prefix + c.refusal_as_socket);
    // The entry remains exactly when removal refused it.
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.refusal_as_socket.empty());
    EXPECT_EQ(read_file(victim), "precious");
  }

  TempDir dir;
  // A missing entry passes the check, and removing it succeeds with nothing to do. Opening it
  // fails with ENOENT even with O_CREAT and creates nothing.
  EXPECT_TRUE(check_own_entry(dir / "missing"));
  EXPECT_TRUE(remove_own_file(dir / "missing"));
  Result<UniqueFd> missing = open_own_file(dir / "missing", O_WRONLY | O_CREAT);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(OwnFile, NothingIsChangedInADirectoryOthersMayWriteToOrOwn) {
  struct Case {
    mode_t mode;
    bool give_away;
    std::string refusal;  // after "refusing to write in <dir>: "; empty: accepted
  };
  // Group write is accepted, and so is a sticky directory every user may write to. Write access
  // for every user without the sticky bit, or another owner, is refused, with the mode shown in
  // octal.
  const Case cases[] = {
      {0700, false, ""},
      {0775, false, ""},   // a group of the user's choosing
      {01777, false, ""},  // like /tmp: others cannot remove or replace what is ours
      {0777, false, "every user may write to it (mode 0777)"},
      {0757, false, "every user may write to it (mode 0757)"},
      {0700, true, "it belongs to user 65534 (mode 0700)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    if (c.give_away && ::geteuid() != 0) continue;
    TempDir outer;
    const fs::path dir = outer / "config";
    fs::create_directory(dir);
    write_file(dir / "daemon.pid", "4242");
    // The mode is set after daemon.pid is written, so the file exists even where writing is then
    // refused.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    if (c.give_away) {
      ASSERT_EQ(::chown(dir.c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
    }
    const std::string refusal = c.refusal.empty() ? "" : "refusing to write in " + dir.native() + ": " + c.refusal;

    EXPECT_EQ(error_of(check_private_dir(dir)), refusal);
    Result<UniqueFd> opened = open_own_file(dir / "daemon.pid", O_WRONLY);
    EXPECT_EQ(opened ? "" : opened.error().to_string(), refusal);
    // Each helper refuses with the same directory text, and a refused create or replace leaves no
    // file behind.
    Result<UniqueFd> created = create_own_file(dir / "fresh", 0600);
    EXPECT_EQ(created ? "" : created.error().to_string(), refusal);
    EXPECT_EQ(fs::exists(dir / "fresh"), refusal.empty());
    EXPECT_EQ(error_of(replace_file(dir / "record", dir / ".record.tmp", "{}", 0600)), refusal);
    EXPECT_EQ(fs::exists(dir / "record"), refusal.empty());
    EXPECT_EQ(error_of(remove_own_file(dir / "daemon.pid")), refusal);
    EXPECT_EQ(fs::exists(dir / "daemon.pid"), !refusal.empty());
    // The directory goes back to owner-only before TempDir removes it.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  }
  // Nothing there yet: nothing to turn against us.
  TempDir dir;
  EXPECT_TRUE(check_private_dir(dir / "not-yet"));
}

TEST(OwnFile, ReplacingNeverPutsALinkOrAnotherFileOutOfTheWay) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  // A symbolic link in the record's place is refused, the file it points at keeps its content, and
  // no temporary file is left behind.
  fs::create_symlink(dir / "victim", dir / "outcome.json");
  EXPECT_EQ(error_of(replace_file(dir / "outcome.json", dir / ".outcome.json.tmp", "{}", 0600)),
            "leaving " + (dir / "outcome.json").native() + " alone: it is a symbolic link");
  EXPECT_TRUE(fs::is_symlink(dir / "outcome.json"));
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".outcome.json.tmp")));

  // Another user's record is not ours to replace.
  fs::remove(dir / "outcome.json");
  // Only root can give the record to another user, so that step runs only as root.
  if (::geteuid() == 0) {
    write_file(dir / "outcome.json", "theirs");
    ASSERT_EQ(::chown((dir / "outcome.json").c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
    EXPECT_EQ(error_of(replace_file(dir / "outcome.json", dir / ".outcome.json.tmp", "{}", 0600)),
              "leaving " + (dir / "outcome.json").native() + " alone: it belongs to user 65534");
    EXPECT_EQ(read_file(dir / "outcome.json"), "theirs");
    fs::remove(dir / "outcome.json");
  }

  // Nor is a second name of another file.
  fs::create_hard_link(dir / "victim", dir / "outcome.json");
  EXPECT_EQ(error_of(replace_file(dir / "outcome.json", dir / ".outcome.json.tmp", "{}", 0600)),
            "leaving " + (dir / "outcome.json").native() + " alone: it has 2 hard links");
  // The link count still being 2 shows that neither name was unlinked or replaced.
  EXPECT_EQ(fs::hard_link_count(dir / "victim"), 2u);
  fs::remove(dir / "outcome.json");

  // A record of ours is replaced.
  write_file(dir / "outcome.json", "old");
  // Replacing succeeds only once the entry is an ordinary file of ours.
  EXPECT_TRUE(replace_file(dir / "outcome.json", dir / ".outcome.json.tmp", "{}", 0600));
  EXPECT_EQ(read_file(dir / "outcome.json"), "{}");
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

}  // namespace
}  // namespace orvane_core::base
