/*
 * Tests where the daemon's Unix socket is placed and how a client reaches it. socket_path_for
 * keeps daemon.sock in the configuration directory when the full path fits SOCKET_PATH_LIMIT;
 * otherwise it uses a hashed name under XDG_RUNTIME_DIR, TMPDIR or /tmp. connect_at connects to a
 * path and maps each failure to an error kind. socket_path, connect, endpoint_exists and
 * remove_stale_endpoint start from the resolved configuration directory, which the fixture
 * redirects to a temporary directory through orvane_CONFIG_DIR.
 */
#include "orvane_core/daemon/transport/pane_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/core/config_dir.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane_core::daemon::transport::imp_unix {
namespace {

namespace fs = std::filesystem;
using base::ErrorKind;
using base::UniqueFd;

using EnvVar = orvane_core::testing::ScopedEnv;
using orvane_core::testing::TempDir;

// Binds a Unix stream socket at path and, unless listening is false, listens with a backlog of 4.
// A bound but non-listening socket gives connect_at something to refuse. EXPECT is used rather
// than ASSERT because gtest's ASSERT macros only work in functions returning void.
UniqueFd listen_at(const fs::path& path, bool listening = true) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  return fd;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// dir88 plus "/daemon.sock" is 100 bytes, exactly SOCKET_PATH_LIMIT, so it stays put, while dir89
// makes 101 and is moved. An empty XDG_RUNTIME_DIR counts as unset, and with both variables unset
// the socket goes to /tmp. A runtime directory whose result would be too long (81 + 29 = 110
// bytes) yields to TMPDIR. When TMPDIR is too long as well, the runtime directory is used. The
// zero_led case checks that the hashed name keeps its leading zeros.
TEST(PaneSocketPath, ShortPathsStayAndLongOnesAreRelocatedByHash) {
  const std::string dir88 = "/" + repeat('d', 87);
  const std::string dir89 = "/" + repeat('d', 88);
  const std::string zero_led = "/" + repeat('d', 80) + "00002100";  // 89 bytes, hash 00ada3...
  const std::string long_dir = "/" + repeat('l', 80);
  const struct {
    std::string config_dir;
    std::optional<std::string> runtime_dir, tmpdir;
    std::string expected;
  } cases[] = {
      {dir88, "/run/user/1000", "/var/tmp", dir88 + "/daemon.sock"},
      {"/home/u/.config/orvane/", std::nullopt, std::nullopt, "/home/u/.config/orvane/daemon.sock"},
      {dir89, "/run/user/1000", "/var/tmp", "/run/user/1000/orvane-5c808cac43afb6fe.sock"},
      {zero_led, "/run/user/1000", "/var/tmp", "/run/user/1000/orvane-00ada3430ae78767.sock"},
      {dir89, "", "/var/tmp", "/var/tmp/orvane-5c808cac43afb6fe.sock"},
      {dir89, std::nullopt, std::nullopt, "/tmp/orvane-5c808cac43afb6fe.sock"},
      {dir89, long_dir, "/var/tmp", "/var/tmp/orvane-5c808cac43afb6fe.sock"},
      {dir89, long_dir, long_dir + "/t", long_dir + "/orvane-5c808cac43afb6fe.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvVar runtime("XDG_RUNTIME_DIR", c.runtime_dir);
    EnvVar tmp("TMPDIR", c.tmpdir);
    EXPECT_EQ(socket_path_for(c.config_dir).native(), c.expected);
  }
  EXPECT_EQ((dir88 + "/daemon.sock").size(), SOCKET_PATH_LIMIT);
}

TEST(PaneSocketConnect, ConnectsToAListeningSocketOfOurOwn) {
  TempDir dir;
  fs::path path = dir.path() / "daemon.sock";
  UniqueFd listener = listen_at(path);

  // The connection must be close-on-exec and have a send buffer of at least SOCKET_BUFFER_SIZE.
  // One byte passed to the accepted end shows the two are really joined.
  auto connection = connect_at(path);
  ASSERT_TRUE(connection) << connection.error().to_string();
  EXPECT_EQ(::fcntl(connection->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  int size = 0;
  socklen_t len = sizeof size;
  ASSERT_EQ(::getsockopt(connection->get(), SOL_SOCKET, SO_SNDBUF, &size, &len), 0);
  EXPECT_GE(size, SOCKET_BUFFER_SIZE);
  UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.valid());
  ASSERT_EQ(::write(connection->get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(accepted.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

// A missing path gives NotFound. A bound but non-listening socket and a plain file both give
// ConnectionRefused. Every error keeps its nonzero OS code.
TEST(PaneSocketConnect, FailuresComeBackAsTheSystemsErrors) {
  TempDir dir;
  UniqueFd bound_only = listen_at(dir.path() / "bound.sock", false);
  std::ofstream(dir.path() / "plain") << "not a socket";
  const struct {
    fs::path path;
    ErrorKind kind;
  } cases[] = {
      {dir.path() / "missing.sock", ErrorKind::NotFound},
      {dir.path() / "bound.sock", ErrorKind::ConnectionRefused},
      {dir.path() / "plain", ErrorKind::ConnectionRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.native());
    auto connection = connect_at(c.path);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind(), c.kind);
    EXPECT_NE(connection.error().os_code(), 0);
  }
}

TEST(PaneSocketConnect, PathTooLongForASocketAddressIsRefusedNotCut) {
  // sun_path holds 108 bytes including the terminating NUL, so this path is refused with
  // InvalidInput rather than cut. A 107-byte path passes the length check and fails only because
  // nothing is there.
  std::string path = "/tmp/" + repeat('p', 103);  // 108 bytes: no room for the NUL
  auto connection = connect_at(path);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(connection.error().message(),
            "the socket path " + path + " is too long for a Unix socket address (108 bytes, at most 107)");

  auto fits = connect_at("/tmp/" + repeat('p', 102));
  ASSERT_FALSE(fits);
  EXPECT_EQ(fits.error().kind(), ErrorKind::NotFound);
}

TEST(PaneSocketConnect, PeerOfAnotherUserIsRefused) {
  // The first argument is the socket owner's user id and the second is ours. Matching ids pass; a
  // different owner gives PermissionDenied, and the message names the owner and the path.
  EXPECT_TRUE(check_peer_owner(1000, 1000, "/tmp/orvane-00ada3430ae78767.sock"));
  auto refused = check_peer_owner(0, 1000, "/tmp/orvane-00ada3430ae78767.sock");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(refused.error().message(),
            "refusing the daemon socket at /tmp/orvane-00ada3430ae78767.sock: it belongs to user 0, not to us");
}

// These go through the configuration directory, which a process-wide override
// (set elsewhere in the same test program) would shadow.
class PaneSocketInConfigDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped rather than failed when config_dir() does not resolve to this fixture's
    // temporary directory.
    if (core::config::config_dir() != std::optional<fs::path>(dir_.path())) {
      GTEST_SKIP() << "the configuration directory is overridden in this process";
    }
  }
  TempDir dir_;
  // Declared after dir_ because members are constructed in declaration order and this one reads
  // dir_.path(). Being destroyed first, it restores the variable before dir_ goes away.
  EnvVar config_{"orvane_CONFIG_DIR", dir_.path().string()};
};

TEST_F(PaneSocketInConfigDir, EndpointIsFoundConnectedAndRemoved) {
  fs::path path = dir_.path() / "daemon.sock";
  ASSERT_EQ(socket_path(), path);
  EXPECT_FALSE(endpoint_exists());
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::NotFound);

  {
    // Closing the listener at the end of this block leaves the socket file behind, which
    // remove_stale_endpoint then deletes. A second call, with nothing there, must do nothing.
    UniqueFd listener = listen_at(path);
    EXPECT_TRUE(endpoint_exists());
    EXPECT_TRUE(connect());
  }
  remove_stale_endpoint();
  EXPECT_FALSE(endpoint_exists());
  remove_stale_endpoint();

  // Any directory entry at the path counts as an endpoint. A symlink to a missing target does not,
  // yet remove_stale_endpoint still removes the dangling link.
  std::ofstream(path) << "any entry counts";
  EXPECT_TRUE(endpoint_exists());
  fs::remove(path);
  fs::create_symlink(dir_.path() / "nowhere", path);
  EXPECT_FALSE(endpoint_exists());
  remove_stale_endpoint();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
}

TEST(PaneSocketNoConfigDir, ConnectSaysSoAndTheOthersDoNothing) {
  // With both orvane_CONFIG_DIR and HOME unset, no configuration directory resolves. socket_path
  // is then empty, connect fails with Other, and the remaining calls do nothing.
  EnvVar config("orvane_CONFIG_DIR", std::nullopt);
  EnvVar home("HOME", std::nullopt);
  if (core::config::config_dir()) GTEST_SKIP() << "the configuration directory is overridden in this process";
  EXPECT_EQ(socket_path(), std::nullopt);
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
  EXPECT_EQ(refused.error().message(), "could not resolve daemon socket path (no config dir)");
  EXPECT_FALSE(endpoint_exists());
  remove_stale_endpoint();
}

}  // namespace
}  // namespace orvane_core::daemon::transport::imp_unix
