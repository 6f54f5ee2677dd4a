/*
 * Tests how server prompts are decoded by RoutePrompt::decode and answered by answer. Auth and
 * install prompts yield a reply, whose JSON is returned, while install_progress and mismatch
 * prompts only feed handlers and yield none. A handler installed through a scope on the calling
 * thread is used first, then the process-wide slots set by set_install_confirm and
 * set_route_auth_responder. With neither set, auth is cancelled and installs are declined.
 * Mismatch reports go to a scoped collector or to the process-wide mismatched() list; either keeps
 * the first report per host and caps hosts and text.
 */
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/protocol.h"
#include "orvane_core/daemon/router.h"

namespace orvane_core::daemon::router {
namespace {

using base::ErrorKind;
using install::InstallPhase;
using install::MismatchedRemoteDaemon;

// The text's bytes are viewed as a span without copying.
base::Result<RoutePrompt> decode(std::string_view text) {
  return RoutePrompt::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

const RouteTarget TARGET{RouteTarget::Wsl{"deb"}};

// The prompt is answered for TARGET. The result is nullopt when answer gives no reply, and
// otherwise the reply written as JSON.
std::optional<std::string> answer_text(std::string_view prompt) {
  auto decoded = decode(prompt);
  EXPECT_TRUE(decoded) << decoded.error().to_string();
  auto reply = answer(TARGET, std::move(*decoded));
  if (!reply) return std::nullopt;
  return *protocol::to_json(*reply);
}

// A bare string tag is refused because every variant carries fields, and an unknown tag lists the
// four accepted ones. request_id must be an integer in u64 range. A missing field is reported
// where its object closes: in the mismatch case, column 36 is the brace after "a". Uploading
// requires total and refuses null for it, unlike downloading (see the progress test).
TEST(RoutePromptTest, DecodeRefusals) {
  struct Case {
    std::string payload;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"("auth")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"({"hello":{}})",
       "unknown variant `hello`, expected one of `auth`, `install`, `mismatch`, "
       "`install_progress` at line 1 column 8"},
      {R"({"auth":{"request_id":1.5,"prompt":{"Banner":{"text":""}}}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 25"},
      {R"({"auth":{"request_id":"1","prompt":{"Banner":{"text":""}}}})",
       "invalid type: string \"1\", expected u64 at line 1 column 25"},
      {R"({"auth":{"request_id":18446744073709551616,"prompt":{"Banner":{"text":""}}}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 42"},
      {R"({"mismatch":{"daemons":[{"host":"a"}]}})", "missing field `wanted_version` at line 1 column 36"},
      {R"({"install_progress":{"host":"a","phase":{"uploading":{"done":1}}}})",
       "missing field `total` at line 1 column 63"},
      {R"({"install_progress":{"host":"a","phase":{"uploading":{"done":1,"total":null}}}})",
       "invalid type: null, expected u64 at line 1 column 75"},
      {R"({"install":{"request_id":1,"request":{"host":"h"}}})", "missing field `version` at line 1 column 49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto prompt = decode(c.payload);
    ASSERT_FALSE(prompt);
    EXPECT_EQ(prompt.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(prompt.error().message(), c.message);
  }
}

// With no handler installed, every auth prompt kind, including a banner, is answered Cancelled
// under the same request_id.
TEST(RoutePromptTest, DefaultsCancelDeclineAndStayQuiet) {
  const char* kinds[] = {
      R"({"Password":{"user":"u","host":"h"}})",
      R"({"KeyPassphrase":{"key_path":"/k","comment":"c"}})",
      R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":[]}})",
      R"({"HostKeyUnknown":{"host":"h","port":22,"algorithm":"a","fingerprint_sha256":"f"}})",
      R"({"HostKeyChanged":{"host":"h","port":22,"algorithm":"a","fingerprint_sha256":"f","old_fingerprint_sha256":"o"}})",
      R"({"Banner":{"text":"hi"}})",
  };
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(answer_text(std::string(R"({"auth":{"request_id":9,"prompt":)") + kind + "}}"),
              R"({"auth":{"request_id":9,"response":"Cancelled"}})");
  }
  // An install prompt may be positional: an array of request_id and a seven-field request array in
  // declaration order.
  EXPECT_EQ(answer_text(R"({"install":[3,["h","2","a","u","p",1,"s"]]})"),
            R"({"install":{"request_id":3,"approve":false}})");
}

TEST(RoutePromptTest, InstallPromptReachesTheThreadsHandlerWhole) {
  // confirm is const, so the record it keeps must be mutable.
  struct Recorder final : install::InstallConfirm {
    mutable std::vector<install::InstallRequest> seen;
    install::InstallDecision confirm(const install::InstallRequest& request) const override {
      // A handler may look the hooks up itself: no lock is held meanwhile.
      (void)install::install_confirm();
      seen.push_back(request);
      return install::InstallDecision::Approve;
    }
  };
  // The unknown "extra" key is ignored.
  const std::string prompt =
      R"({"install":{"request_id":3,"extra":true,"request":{"host":"h","version":"2.0","asset":"orvane-server-macos-x86_64","source_url":"https://x/a","remote_path":"/opt/s","size_bytes":123,"sha256":"ab"}}})";
  // Before any handler is installed, the install is declined.
  EXPECT_EQ(answer_text(prompt), R"({"install":{"request_id":3,"approve":false}})");
  auto recorder = std::make_shared<Recorder>();
  {
    // The recorder answers on this thread until the scope ends.
    install::ScopedInstallConfirm scope(recorder);
    EXPECT_EQ(answer_text(prompt), R"({"install":{"request_id":3,"approve":true}})");
  }
  ASSERT_EQ(recorder->seen.size(), 1u);
  // The request reaches the handler field for field, in declaration order.
  EXPECT_EQ(recorder->seen[0],
            (install::InstallRequest{"h", "2.0", "orvane-server-macos-x86_64", "https://x/a", "/opt/s", 123, "ab"}));
  // Another thread still has the process-wide default.
  std::optional<std::string> elsewhere;
  {
    install::ScopedInstallConfirm scope(recorder);
    // The thread is joined while this thread's override is still in scope, so only the thread
    // boundary explains the different answer.
    std::thread([&] { elsewhere = answer_text(prompt); }).join();
  }
  EXPECT_EQ(elsewhere, R"({"install":{"request_id":3,"approve":false}})");
}

// Handlers set process-wide answer on a fresh thread, while a scoped override on this thread takes
// precedence over them.
TEST(RoutePromptTest, ProcessSlotsServeEveryThreadOverridesComeFirst) {
  struct Approve final : install::InstallConfirm {
    install::InstallDecision confirm(const install::InstallRequest&) const override {
      return install::InstallDecision::Approve;
    }
  };
  struct Secret final : RouteAuthResponder {
    protocol::AuthResponse respond(const RouteTarget& target, const protocol::AuthPromptKind&) const override {
      // Answering with the distro shows that answer passes TARGET to the responder; here that is
      // "deb".
      return {protocol::AuthResponse::Secret{std::get<RouteTarget::Wsl>(target.target).distro}};
    }
  };
  const std::string install = R"({"install":{"request_id":1,"request":["h","2","a","u","p",1,"s"]}})";
  const std::string auth = R"({"auth":{"request_id":2,"prompt":{"Banner":{"text":""}}}})";
  install::set_install_confirm(std::make_shared<Approve>());
  set_route_auth_responder(std::make_shared<Secret>());
  std::optional<std::string> other_install, other_auth;
  // The new thread has no scoped override, so it reaches the process slots.
  std::thread([&] {
    other_install = answer_text(install);
    other_auth = answer_text(auth);
  }).join();
  {
    // The scoped DenyInstall beats the process slot's Approve on this thread.
    install::ScopedInstallConfirm scope(std::make_shared<install::DenyInstall>());
    EXPECT_EQ(answer_text(install), R"({"install":{"request_id":1,"approve":false}})");
  }
  // These put back handlers that decline and cancel, as the defaults do, before later tests run in
  // this process.
  install::set_install_confirm(std::make_shared<install::DenyInstall>());
  set_route_auth_responder(std::make_shared<CancelAuth>());
  EXPECT_EQ(other_install, R"({"install":{"request_id":1,"approve":true}})");
  EXPECT_EQ(other_auth, R"({"auth":{"request_id":2,"response":{"Secret":"deb"}}})");
}

TEST(RoutePromptTest, ProgressGoesToTheHandlerUnanswered) {
  struct Recorder final : install::InstallProgress {
    mutable std::vector<std::pair<std::string, InstallPhase>> seen;
    void report(std::string_view host, const InstallPhase& phase) const override {
      seen.emplace_back(std::string(host), phase);
    }
  };
  auto recorder = std::make_shared<Recorder>();
  install::ScopedInstallProgress scope(recorder);
  // A unit phase may be a bare string, and a phase with fields may be an object or an array.
  // Downloading may leave out total, which becomes nullopt. No reply is produced in any case.
  EXPECT_EQ(answer_text(R"({"install_progress":{"host":"a","phase":"restarting"}})"), std::nullopt);
  EXPECT_EQ(answer_text(R"({"install_progress":{"host":"b","phase":{"downloading":{"done":5}}}})"), std::nullopt);
  EXPECT_EQ(answer_text(R"({"install_progress":["c",{"uploading":[1,2]}]})"), std::nullopt);
  ASSERT_EQ(recorder->seen.size(), 3u);
  EXPECT_EQ(recorder->seen[0].second, InstallPhase{InstallPhase::Restarting{}});
  EXPECT_EQ(recorder->seen[1].second, (InstallPhase{InstallPhase::Downloading{5, std::nullopt}}));
  EXPECT_EQ(recorder->seen[2].first, "c");
  EXPECT_EQ(recorder->seen[2].second, (InstallPhase{InstallPhase::Uploading{1, 2}}));
}

TEST(RoutePromptTest, FirstMismatchReportPerHostWins) {
  auto collector = std::make_shared<install::MismatchList>();
  install::ScopedMismatchCollector scope(collector);
  // An empty daemons list records nothing and gives no reply.
  EXPECT_EQ(answer_text(R"({"mismatch":{"daemons":[]}})"), std::nullopt);
  // The first "a" report, without running fields, is kept and the second "a" is ignored. The "b"
  // here is kept, and the later "b" report is ignored too.
  EXPECT_EQ(answer_text(R"({"mismatch":{"daemons":[{"host":"a","wanted_version":"2"},)"
                        R"({"host":"a","running_version":"9","running_exe":"/x","wanted_version":"3"},)"
                        R"({"host":"b","running_version":"1","running_exe":"/s","wanted_version":"2"}]}})"),
            std::nullopt);
  EXPECT_EQ(answer_text(R"({"mismatch":{"daemons":[{"host":"b","running_version":"7","wanted_version":"8"}]}})"),
            std::nullopt);
  // Entries keep first-seen order.
  EXPECT_EQ(collector->entries(),
            (std::vector<MismatchedRemoteDaemon>{{"a", std::nullopt, std::nullopt, "2"}, {"b", "1", "/s", "2"}}));
}

// A server naming new hosts without end fills the list only up to its cap;
// hosts past it are never recorded, and those within it still count once.
TEST(RoutePromptTest, MismatchListIsCapped) {
  install::MismatchList list;
  auto report = [](std::string host, std::size_t exe_size = 1) {
    return MismatchedRemoteDaemon{std::move(host), "1", std::string(exe_size, 'x'), "2"};
  };
  // Of MAX_HOSTS + 10 distinct hosts, only the first MAX_HOSTS are kept, in order, and re-adding
  // h0 does not add it twice.
  for (std::size_t i = 0; i < install::MismatchList::MAX_HOSTS + 10; ++i) list.add(report("h" + std::to_string(i)));
  list.add(report("h0"));
  auto entries = list.entries();
  ASSERT_EQ(entries.size(), install::MismatchList::MAX_HOSTS);
  EXPECT_EQ(entries.front().host, "h0");
  EXPECT_EQ(entries.back().host, "h" + std::to_string(install::MismatchList::MAX_HOSTS - 1));

  install::MismatchList by_text;
  // Reports whose text is too long are not recorded, while the small one between them is. An exe
  // of MAX_TEXT - 1 characters is still refused, so running_exe's length alone does not decide it.
  by_text.add(report("big", install::MismatchList::MAX_TEXT));
  by_text.add(report("small"));
  by_text.add(report("huge", install::MismatchList::MAX_TEXT - 1));
  EXPECT_EQ(by_text.entries(), (std::vector<MismatchedRemoteDaemon>{report("small")}));
}

TEST(RoutePromptTest, ProcessWideListOutsideACollector) {
  // With no scoped collector, reports go to install::mismatched(). The count for this host starts
  // at zero and is one after the same report is sent twice.
  const std::string host = "process-wide-" + std::to_string(::getpid());
  auto count = [&] {
    auto entries = install::mismatched().entries();
    return std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.host == host; });
  };
  EXPECT_EQ(count(), 0);
  for (int i = 0; i < 2; ++i) {
    (void)answer_text(R"({"mismatch":{"daemons":[{"host":")" + host + R"(","wanted_version":"2"}]}})");
  }
  EXPECT_EQ(count(), 1);
}

}  // namespace
}  // namespace orvane_core::daemon::router
