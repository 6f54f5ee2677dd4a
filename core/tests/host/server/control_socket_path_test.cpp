/*
 * Tests how control_socket_path picks where the control socket lives. A non-empty override is used
 * unchanged at any length. Otherwise the path is config_dir plus "/control.sock" if that fits in
 * 100 bytes. Failing that, a hashed name is placed in the first entry of the socket directories,
 * then the second, skipping empty or too-long ones. /tmp is used only when the second entry is
 * empty. Failures carry the Other kind and a message naming the cause.
 */
#include "orvane_core/host/server/control_socket_path.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane_core::host::server::sock {
namespace {

namespace fs = std::filesystem;
using daemon::transport::imp_unix::SocketDirs;

// Builds long directory names of an exact byte length.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(ControlSocketPath, OverrideDirectoryAndRelocation) {
  const std::string dir87 = "/" + repeat('d', 86);  // + "/control.sock" = 100 bytes
  const std::string dir88 = "/" + repeat('d', 87);  // 101 bytes: relocated
  // 81 bytes; with "/" and the 36-byte hashed name it reaches 118 bytes, over the limit, so it is
  // skipped.
  const std::string long_dir = "/" + repeat('l', 80);
  // The same name appears whatever directory is chosen, so it depends on the config directory and
  // not on where it is placed.
  const std::string hashed = "orvane-ba2c936d4502c26e-control.sock";
  const struct {
    std::string override_path;
    std::optional<std::string> config_dir;
    SocketDirs dirs;
    std::string expected;
  } cases[] = {
      {"/" + repeat('o', 199), dir87, {}, "/" + repeat('o', 199)},
      {"", dir87, {"/run/user/1000", "/var/tmp"}, dir87 + "/control.sock"},
      {"", "/home/u/.config/orvane/", {}, "/home/u/.config/orvane/control.sock"},
      {"", dir88, {"/run/user/1000", "/var/tmp"}, "/run/user/1000/" + hashed},
      {"", dir88, {"", "/var/tmp"}, "/var/tmp/" + hashed},
      {"", dir88, {"", ""}, "/tmp/" + hashed},
      {"", dir88, {long_dir, "/var/tmp"}, "/var/tmp/" + hashed},
      {"", dir88, {long_dir, ""}, "/tmp/" + hashed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::optional<fs::path> config_dir;
    // Converts the case's optional string to the optional path the function takes.
    if (c.config_dir) config_dir = *c.config_dir;
    auto path = control_socket_path(c.override_path, config_dir, c.dirs);
    ASSERT_TRUE(path) << path.error().to_string();
    EXPECT_EQ(path->native(), c.expected);
  }
}

// Both sockets derive their names from the same directory, so the first 23 characters agree: the
// "orvane-" prefix plus 16 shared digits. The control name then ends in "-control.sock" for 36
// bytes.
TEST(ControlSocketPath, SharesItsDigitsWithThePaneSocket) {
  const fs::path dir = "/" + repeat('x', 120);
  const SocketDirs dirs{"/run/user/7", ""};
  auto control = control_socket_path("", dir, dirs);
  ASSERT_TRUE(control);
  const std::string pane = daemon::transport::imp_unix::socket_path_for(dir, dirs).filename().string();
  const std::string name = control->filename().string();
  EXPECT_EQ(name.size(), 36u);
  EXPECT_EQ(name.substr(0, 23), pane.substr(0, 23));
}

// An empty second entry means unset for both the control and the pane socket, so both fall back to
// /tmp.
TEST(ControlSocketPath, AnEmptyTmpdirCountsAsUnsetForBothSockets) {
  const fs::path dir = "/" + repeat('x', 120);
  const SocketDirs dirs{"", ""};
  auto control = control_socket_path("", dir, dirs);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->parent_path(), "/tmp");
  EXPECT_EQ(daemon::transport::imp_unix::socket_path_for(dir, dirs).parent_path(), "/tmp");
}

// With no config directory nothing can be derived. When the second entry is set but too long there
// is no /tmp fallback. The call fails and asks for an override.
TEST(ControlSocketPath, FailuresNameTheirCause) {
  const std::string long_dir = "/" + repeat('l', 80);
  const struct {
    std::optional<std::string> config_dir;
    SocketDirs dirs;
    std::string message;
  } cases[] = {
      {std::nullopt, {}, "no config directory to place the control socket in"},
      {"/" + repeat('d', 88),
       {"", long_dir},
       "no directory short enough for a control socket (100-byte sun_path limit); set orvane_CONTROL_SOCK to one "
       "that is"},
      {"/" + repeat('d', 88),
       {long_dir, long_dir},
       "no directory short enough for a control socket (100-byte sun_path limit); set orvane_CONTROL_SOCK to one "
       "that is"},
  };
  for (const auto& c : cases) {
    std::optional<fs::path> config_dir;
    if (c.config_dir) config_dir = *c.config_dir;
    auto path = control_socket_path("", config_dir, c.dirs);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind(), base::ErrorKind::Other);
    EXPECT_EQ(path.error().to_string(), c.message);
  }
}

}  // namespace
}  // namespace orvane_core::host::server::sock
