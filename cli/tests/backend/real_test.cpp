/*
 * Tests how the real backend picks a machine link from the local server's routes and turns a link
 * key into an SSH target. It also checks the hello it sends and how missing servers, broken
 * connections and refusals read as errors. Scripted peers on a temporary control socket play the
 * server, accepting the hello and then answering or dropping each request.
 */
#include "backend/real.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/control_peer.h"
#include "support/scoped_env.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane::backend::real {
namespace {

using namespace orvane_core::testing::control_peer;
using orvane_core::testing::read_to_end;
using orvane_core::testing::ScopedEnv;
using orvane_core::testing::ScriptedListener;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_bytes;

RouteInfo link(std::string key, bool connected = true, std::string kind = "ssh") {
  // Connected ssh links with zero traffic counters unless a test says otherwise.
  return RouteInfo{std::move(key), std::move(kind), connected, 0, 0};
}

TEST(ResolveRoute, PicksTheLinkTheMachineOptionNames) {
  const std::vector<RouteInfo> links{link("ann@build.example:22"), link("bob@db:2222"), link("cy@jump:22|dee@inner:22"),
                                     link("local-ish")};
  struct Case {
    std::string machine;
    std::string picked;  // empty: no match
  };
  // A machine name matches the first hop's host exactly and case-sensitively, or the whole key. A
  // user or port alone does not match, and a later hop such as "inner" never does.
  const Case cases[] = {
      {"build.example", "ann@build.example:22"},
      {"ann@build.example:22", "ann@build.example:22"},
      {"ann@build.example", ""},
      {"build.example:22", ""},
      {"db", "bob@db:2222"},
      {"DB", ""},
      {"jump", "cy@jump:22|dee@inner:22"},
      {"inner", ""},
      {"local-ish", "local-ish"},
  };
  for (const auto& c : cases) {
    auto picked = resolve_route(links, c.machine);
    if (c.picked.empty()) {
      ASSERT_FALSE(picked) << c.machine;
      // The refusal lists every known key in the order the server gave them.
      EXPECT_EQ(picked.error().to_string(), "no machine '" + c.machine +
                                                "' — known machines: ann@build.example:22, bob@db:2222, "
                                                "cy@jump:22|dee@inner:22, local-ish");
    } else {
      ASSERT_TRUE(picked) << c.machine << ": " << picked.error().to_string();
      EXPECT_EQ(picked->key, c.picked);
    }
  }
}

TEST(ResolveRoute, EmptyListAndSeveralMatchesSayWhy) {
  // With no links at all, the error points to the GUI instead of listing keys.
  auto none = resolve_route({}, "db");
  ASSERT_FALSE(none);
  EXPECT_EQ(
      none.error().to_string(),
      "the local server holds no machine links — connect one from the GUI first (`orvane machine ls` shows them)");
  // Two links whose first-hop host is db make "db" ambiguous, and both full keys are named.
  auto several = resolve_route({link("a@db:22"), link("x@other:1"), link("b@db:2200")}, "db");
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().to_string(), "'db' names 2 machines — use the full key: a@db:22, b@db:2200");
  // A second "@" ends the host of the first hop.
  auto odd = resolve_route({link("a@db@x:22")}, "db");
  ASSERT_TRUE(odd) << odd.error().to_string();
}

TEST(TargetFor, BuildsAnSshTargetOrRefuses) {
  const std::string down =
      "the link to machine 'a@h:22' is down — the CLI will not dial a fresh connection of its own (that would guess "
      "at auth instead of using the profile's credentials); reconnect the link from the GUI or its SSH profile, then "
      "retry";
  struct Case {
    RouteInfo link;
    std::string error;  // empty: accepted
    std::string user = "", host = "";
    std::uint16_t port = 0;
  };
  // Keys are user@host:port. An empty user and host are taken, "+22" reads as 22, bracketed IPv6
  // keeps its brackets and 65535 fits. Refused: a missing user or port, a colon in the user, an
  // empty, negative, too large or non-numeric port.
  const Case cases[] = {
      {link("ann@build.example:22"), "", "ann", "build.example", 22},
      {link("@:+22"), "", "", "", 22},
      {link("u@[::1]:65535"), "", "u", "[::1]", 65535},
      {link("a@h:22", false), down},
      {link("a@h:22", true, "wsl"), "machine 'a@h:22' is a wsl link — the CLI can only route over ssh links yet"},
      {link("a@j:22|b@h:22"),
       "machine 'a@j:22|b@h:22' is reached through a jump/proxy chain, which the CLI cannot rebuild from the link key "
       "yet — use the GUI for this machine"},
      {link("h:22"), "unrecognized machine key 'h:22'"},
      {link("a@h"), "unrecognized machine key 'a@h'"},
      {link("a:1@h"), "unrecognized machine key 'a:1@h'"},
      {link("a@h:"), "unrecognized machine key 'a@h:'"},
      {link("a@h:-22"), "unrecognized machine key 'a@h:-22'"},
      {link("a@h:65536"), "unrecognized machine key 'a@h:65536'"},
      {link("a@h:2x"), "unrecognized machine key 'a@h:2x'"},
  };
  for (const auto& c : cases) {
    auto target = target_for(c.link);
    if (!c.error.empty()) {
      ASSERT_FALSE(target) << c.link.key;
      EXPECT_EQ(target.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(target) << c.link.key << ": " << target.error().to_string();
    const auto* ssh = std::get_if<RouteTarget::Ssh>(&target->target);
    ASSERT_NE(ssh, nullptr);
    EXPECT_EQ(ssh->value->user, c.user);
    EXPECT_EQ(ssh->value->host, c.host);
    EXPECT_EQ(ssh->value->port, c.port);
    // The target comes from the key alone, so auth is always Auto and no password is set.
    EXPECT_EQ(ssh->value->auth_mode, orvane_core::daemon::protocol::SshAuthMode::Auto);
    EXPECT_FALSE(ssh->value->password);
  }
}

TEST(HelloMsg, NamesTheClientAndItsHost) {
  struct Case {
    std::optional<std::string> computername, hostname;
    std::string expected;
  };
  // COMPUTERNAME wins whenever it is set and valid, even empty. HOSTNAME is used when COMPUTERNAME
  // is unset or not UTF-8, and "orvane-cli" when both are unset.
  const Case cases[] = {
      {"win", "lin", "win"},
      {"", "lin", ""},
      {std::nullopt, "lin", "lin"},
      {std::nullopt, "", ""},
      {std::string("bad\xff"), "lin", "lin"},
      {std::nullopt, std::nullopt, "orvane-cli"},
  };
  for (const auto& c : cases) {
    ScopedEnv computername("COMPUTERNAME", c.computername);
    ScopedEnv hostname("HOSTNAME", c.hostname);
    auto hello = RealBackend::hello_msg();
    EXPECT_EQ(hello.client_hostname, c.expected);
    EXPECT_EQ(hello.control_version, 9u);
    EXPECT_FALSE(hello.workspace);
    EXPECT_FALSE(hello.gui);
    // The client token carries this process's id.
    EXPECT_EQ(hello.client_token, "orvane-cli-" + std::to_string(::getpid()));
  }
}

TEST(RealBackend, HookStateOfAnotherMachineIsUnknown) {
  RealBackend backend(std::string("far"));
  // A backend for another machine reports the hook state of its agents as unknown.
  EXPECT_EQ(backend.agent_hooks_state(orvane_core::core::agent_hooks::HookAgent::Claude), HOOKS_UNKNOWN);
}

TEST(RealBackend, NoLocalServerSaysHowToStartOne) {
  TempDir dir;
  // The socket path lies in an empty directory, so connecting fails with "No such file or
  // directory".
  ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
  ScopedEnv config("orvane_CONFIG_DIR", dir.path().string());
  // A hint on how to start a server comes before the system's own message.
  const std::string expected =
      "could not reach the orvane server on this machine — `orvane server start` brings one up: No such file or "
      "directory (os error 2)";
  RealBackend local(std::nullopt);
  auto status =
      ask<orvane_core::daemon::control::ReplyOk::Status>(local, orvane_core::daemon::control::ControlRequest::Status{});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), expected);
  // The pane socket alike, whichever operation connects.
  auto procs = local.procs(2);
  ASSERT_FALSE(procs);
  EXPECT_EQ(procs.error().to_string(), expected);
  const std::uint8_t byte = 'x';
  auto sent = local.send_input(2, {&byte, 1});
  ASSERT_FALSE(sent);
  // Input errors also name the pane they were for.
  EXPECT_EQ(sent.error().to_string(), "sending input to pane %2: " + expected);
  // With -m the links are asked for first, on a connection of its own.
  RealBackend far(std::string("db"));
  auto panes = far.list_panes();
  ASSERT_FALSE(panes);
  EXPECT_EQ(panes.error().to_string(), expected);
}

// A server that goes away under a request (stopping, or restarting in place)
// leaves only what the system said; the request is named. A refusal is the
// server's own text, left as it is.
TEST(RealBackend, ARequestTheLinkBrokeUnderIsNamed) {
  struct Case {
    std::string name;
    std::function<void(int fd, const PeerFrame& request)> peer;
    std::string error;  // a prefix where the order of write and read decides the cause
  };
  // A peer that closes after the request yields a lost connection naming the request and its
  // number. A refusal comes back as the server's own message, unprefixed.
  const Case cases[] = {
      {"closed after reading the request", [](int, const PeerFrame&) {},
       "asking the server for Status: control connection lost (request 1)"},
      {"refused",
       [](int fd, const PeerFrame& request) {
         write_bytes(fd, reply_frame(request.req_id(), R"({"err":{"kind":"other","msg":"busy"}})"));
         // The connection stays open until the client closes, so the refusal, not a lost link, is
         // what the client sees.
         read_to_end(fd);
       },
       "busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
    ScriptedListener listener(dir / "control.sock", [&](int fd) {
      accept_hello(fd);
      c.peer(fd, read_peer_frame(fd));
    });
    RealBackend backend(std::nullopt);
    auto status = ask<orvane_core::daemon::control::ReplyOk::Status>(
        backend, orvane_core::daemon::control::ControlRequest::Status{});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().to_string(), c.error);
  }
  // Gone before the request: the write or the reader finds it first.
  TempDir dir;
  ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
  ScriptedListener listener(dir / "control.sock", [](int fd) { accept_hello(fd); });
  RealBackend backend(std::nullopt);
  // The hello completes, and join then waits for the peer to close, so the loss shows up only at
  // Status.
  ASSERT_TRUE(backend.hello());
  listener.join();
  auto status = ask<orvane_core::daemon::control::ReplyOk::Status>(
      backend, orvane_core::daemon::control::ControlRequest::Status{});
  ASSERT_FALSE(status);
  // Only the prefix is checked, because timing decides whether the write or the read fails first.
  EXPECT_THAT(status.error().to_string(), ::testing::StartsWith("asking the server for Status: "));
}

// The local server's links, answered once; the second pane operation reuses
// the route the first one chose.
TEST(RealBackend, ChoosesTheRouteOnceFromTheLocalServersLinks) {
  TempDir dir;
  ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
  ScriptedListener listener(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    PeerFrame routes = read_peer_frame(fd);
    // The only request after the hello is for the routes, sent as the JSON string "routes".
    EXPECT_EQ(routes.json(), R"("routes")");
    write_bytes(
        fd,
        reply_frame(routes.req_id(),
                    R"({"ok":{"routes":[{"key":"ann@db:2222","kind":"ssh","connected":true,"rx_bytes":1,"tx_bytes":2},)"
                    R"({"key":"bob@down:22","kind":"ssh","connected":false,"rx_bytes":0,"tx_bytes":0}]}})"));
    read_to_end(fd);
  });
  // "db" matches ann@db:2222 only; the down link has another host.
  RealBackend backend(std::string("db"));
  auto first = backend.pane_client();
  ASSERT_TRUE(first) << first.error().to_string();
  listener.join();
  // The listener has already finished, so the route must come from what the first operation kept.
  auto again = backend.route();
  ASSERT_TRUE(again) << again.error().to_string();
  ASSERT_TRUE(*again);
  const auto* ssh = std::get_if<RouteTarget::Ssh>(&(*again)->target);
  ASSERT_NE(ssh, nullptr);
  EXPECT_EQ(ssh->value->host, "db");
  EXPECT_EQ(ssh->value->port, 2222);
  // Pane traffic goes through the chosen route, not the local socket.
  EXPECT_TRUE(std::holds_alternative<PaneClient::Route>((*first)->endpoint()));
}

TEST(RealBackend, AWrongOrFailedLinksAnswerIsReported) {
  struct Case {
    std::string reply;
    std::string error;
  };
  // A reply of the wrong variant, a refusal given the context of the links request, and a match
  // whose only link is down.
  const Case cases[] = {
      {R"({"ok":"unit"})", "the server answered Routes with Unit"},
      {R"({"err":{"kind":"other","msg":"busy"}})", "asking the local server for its machine links: busy"},
      {R"({"ok":{"routes":[{"key":"bob@down:22","kind":"ssh","connected":false,"rx_bytes":0,"tx_bytes":0}]}})",
       "the link to machine 'bob@down:22' is down — the CLI will not dial a fresh connection of its own (that would "
       "guess at auth instead of using the profile's credentials); reconnect the link from the GUI or its SSH "
       "profile, then retry"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
    ScriptedListener listener(dir / "control.sock", [&](int fd) {
      accept_hello(fd);
      PeerFrame routes = read_peer_frame(fd);
      write_bytes(fd, reply_frame(routes.req_id(), c.reply));
      read_to_end(fd);
    });
    RealBackend backend(std::string("down"));
    // With a machine named, hello fails as soon as the links answer cannot yield a usable route.
    auto hello = backend.hello();
    ASSERT_FALSE(hello);
    EXPECT_EQ(hello.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace orvane::backend::real
