// Fills the server of orvane_CONFIG_DIR with WORKSPACES workspaces of TABS
// tabs, one pane each, every pane running `sleep`, for the listing
// benchmark. Usage: bench_fill_layout WORKSPACES TABS

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvane_core/client/control.h"
#include "orvane_core/client/pane.h"

namespace {

namespace client = orvane_core::client;
namespace control = orvane_core::daemon::control;
namespace machine = orvane_core::core::machine;

// Prints which step failed and the error's text to stderr, then returns 1 so that main can hand it
// straight back as the exit status; a wrong argument count exits with 2 instead.
int fail(const std::string& what, const orvane_core::base::Error& error) {
  std::fprintf(stderr, "bench_fill_layout: %s: %s\n", what.c_str(), error.to_string().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_fill_layout WORKSPACES TABS\n");
    return 2;
  }
  // std::atoi gives 0 for text that is not a number, so a bad argument leads to an empty loop
  // rather than an error: "x 3" creates no workspaces and exits with 0.
  const int workspaces = std::atoi(argv[1]);
  const int tabs = std::atoi(argv[2]);
  auto link = client::control::ControlClient::connect({9, std::nullopt, "orvane-bench-fill", "bench", false});
  if (!link) return fail("connecting", link.error());
  const auto panes = client::pane::PaneClient::local();
  for (int w = 0; w < workspaces; ++w) {
    auto created = link->request({control::ControlRequest::WorkspaceCreate{"ws-" + std::to_string(w), std::nullopt}});
    if (!created) return fail("creating a workspace", created.error());
    // The new workspace's id is read from the WorkspaceTree in the reply, and every tab made in
    // the inner loop is created inside that workspace.
    const machine::WorkspaceId id = created->get<control::ReplyOk::WorkspaceTree>()->value->id;
    for (int t = 0; t < tabs; ++t) {
      auto session = panes.spawn(std::filesystem::path("/tmp"), {80, 24, 0, 0},
                                 client::pane::ShellSpec{"/bin/sleep", {"100000"}, false}, std::nullopt, std::nullopt);
      if (!session) return fail("spawning a pane", session.error());
      // The seed names the spawned pane's id and its cwd, which is how the TabCreate request below
      // refers to the pane already running.
      machine::PaneSeed seed;
      seed.pane = session->pane_id();
      seed.cwd = "/tmp";
      // detach consumes the session, which is moved from here, so the pane id has to be copied
      // into the seed before this line.
      if (auto detached = std::move(*session).detach(); !detached) return fail("detaching", detached.error());
      auto tab = link->request({control::ControlRequest::TabCreate{id, std::nullopt, seed, std::nullopt}});
      if (!tab) return fail("creating a tab", tab.error());
    }
  }
  return 0;
}
