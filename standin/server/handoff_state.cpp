/*
 * Serializes the server's panes, their output history and the layout as JSON in an anonymous
 * memory file, so that a program executed in place of this one can rebuild the same server.
 * prepare takes the layout lock, the pane table lock, the fork lock and every pane's lock, in that
 * order. It then copies the state and clears close-on-exec on each live pane's master and on the
 * state file. The returned HandOff keeps all of this until it is destroyed. adopt, in the new
 * program, reads the descriptor the environment names, refills the pane table, starts each live
 * pane, and then restores workspaces, tokens and seeds.
 */
#include "handoff_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/record.h"
#include "orvane_core/host/b64_json.h"

namespace standin {

namespace base = orvane_core::base;
namespace machine = orvane_core::core::machine;

namespace {

// Names the descriptor the state is read from; removed once read, so that no
// pane's program sees it.
constexpr const char* STATE_ENV = "ORVANE_STANDIN_PANES";

// Output written while the pane had one size.
struct HandedStretch {
  protocol::WinSize size;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    using base::json::field;
    namespace b64 = orvane_core::host::b64;
    // The output bytes go through the b64 serializers instead of being written as a plain JSON
    // array of numbers.
    return base::json::record<HandedStretch>(
        "HandedStretch", field("size", &HandedStretch::size),
        field("bytes", &HandedStretch::bytes).reads_with(b64::deserialize).writes_with(b64::serialize));
  }
};

struct HandedPane {
  std::uint64_t id = 0;
  std::int32_t pid = -1;
  // The terminal's master, open across the exec; -1 once the program ended.
  std::int32_t fd = -1;
  std::optional<std::filesystem::path> cwd;
  std::string title;
  std::optional<std::string> owner;
  protocol::WinSize size;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> exit_override;
  std::vector<HandedStretch> history;
  static constexpr auto json_record() {
    using base::json::field;
    using P = HandedPane;
    return base::json::record<P>("HandedPane", field("id", &P::id), field("pid", &P::pid), field("fd", &P::fd),
                                 field("cwd", &P::cwd), field("title", &P::title), field("owner", &P::owner),
                                 field("size", &P::size), field("exit_code", &P::exit_code),
                                 field("exit_override", &P::exit_override), field("history", &P::history));
  }
};

struct HandedState {
  // Restored as the pane table's next id, so panes made after the hand-off do not reuse a handed
  // id.
  std::uint64_t next_id = 1;
  std::vector<HandedPane> panes;
  std::vector<machine::Workspace> workspaces;
  // Each workspace's attachment token, which the layout's JSON never carries.
  std::vector<std::optional<std::string>> tokens;
  std::vector<machine::PaneSeed> seeds;
  static constexpr auto json_record() {
    using base::json::field;
    using S = HandedState;
    return base::json::record<S>("HandedState", field("next_id", &S::next_id), field("panes", &S::panes),
                                 field("workspaces", &S::workspaces), field("tokens", &S::tokens),
                                 field("seeds", &S::seeds));
  }
};

}  // namespace

base::Result<std::unique_ptr<HandOff>> HandOff::prepare(Server& server) {
  // Built with new because the constructor is private; on any early return below, its destructor
  // releases every lock already taken and unsets the variable.
  std::unique_ptr<HandOff> held(new HandOff);
  // The layout's order first, as its requests take the pane table inside it.
  held->layout_ = std::unique_lock(server.layout.lock_);
  held->table_ = std::unique_lock(server.panes.lock_);
  // No pane may be forked while descriptors are open across exec.
  held->forking_ = std::unique_lock(PaneTable::fork_lock_);

  HandedState state;
  state.next_id = server.panes.next_id_;
  // Each pane's lock is taken in the table's iteration order, while the table lock is already
  // held.
  for (const auto& [id, pane] : server.panes.panes_) {
    // Held until the exec: output read from now on would not reach the
    // history the new image starts from, nor may the program be reaped here.
    held->panes_.emplace_back(pane->lock_);
    // fd starts at -1 and is set below only for a live pane with a valid master; adopt treats -1
    // as a pane whose program ended.
    HandedPane handed{
        id, pane->pid_, -1, pane->cwd_, pane->title_, pane->owner_, pane->size_, pane->exit_code_, pane->exit_override_,
        {}};
    for (const Pane::Stretch& stretch : pane->history_) {
      handed.history.push_back({stretch.size, {stretch.bytes.begin(), stretch.bytes.end()}});
    }
    if (pane->alive_ && pane->master_.valid()) {
      handed.fd = pane->master_.get();
      held->open_across_exec_.push_back(handed.fd);
    }
    state.panes.push_back(std::move(handed));
  }
  // The workspaces are copied whole; their tokens are carried separately in the next loop.
  state.workspaces = server.layout.workspaces_;
  for (const machine::Workspace& ws : state.workspaces) {
    // One entry per workspace, none when it has no attachment, so index i lines up with workspace
    // i when adopt restores the tokens.
    state.tokens.push_back(ws.attachment ? std::optional(ws.attachment->token) : std::nullopt);
  }
  // The seed map is flattened to a list; each seed keeps its pane id, which adopt uses as the key
  // again.
  for (const auto& [pane, seed] : server.layout.seeds_) state.seeds.push_back(seed);

  ORVANE_TRY_ASSIGN(std::string text, base::json::to_text(state));
  // Created close-on-exec; it is opened across the exec only at the end, after every step that can
  // fail has passed.
  held->state_.reset(::memfd_create("orvane-handoff", MFD_CLOEXEC));
  if (!held->state_.valid()) return base::fail_last_os();
  ORVANE_TRY(base::write_all(held->state_.get(), text));
  // The offset is shared with the new image through the same descriptor, so it is rewound for
  // adopt's read to start at the beginning.
  if (::lseek(held->state_.get(), 0, SEEK_SET) < 0) return base::fail_last_os();

  held->open_across_exec_.push_back(held->state_.get());
  // Flags of 0 clear close-on-exec on every pane master and on the state file; failures are
  // ignored.
  for (int fd : held->open_across_exec_) (void)::fcntl(fd, F_SETFD, 0);
  ::setenv(STATE_ENV, std::to_string(held->state_.get()).c_str(), 1);
  return held;
}

// Runs only when the exec did not happen; the lock members are released after this body, and the
// state file is closed by its UniqueFd.
HandOff::~HandOff() {
  ::unsetenv(STATE_ENV);
  // Puts close-on-exec back on every descriptor prepare opened across the exec, the state file
  // included.
  for (int fd : open_across_exec_) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

base::Status HandOff::adopt(Server& server) {
  const char* named = std::getenv(STATE_ENV);
  // Without the variable this is a fresh start, and nothing is adopted.
  if (!named) return {};
  // state_fd takes ownership of the handed descriptor and closes it when adopt returns.
  base::UniqueFd state_fd(std::atoi(named));
  ::unsetenv(STATE_ENV);
  std::string text;
  ORVANE_TRY(base::read_all(state_fd.get(), text));
  ORVANE_TRY_ASSIGN(HandedState state, base::json::from_text<HandedState>(text));

  std::vector<std::shared_ptr<Pane>> running;
  {
    // The pane table is filled under its lock, and run is called for the live panes only after
    // this block has released it.
    std::lock_guard guard(server.panes.lock_);
    server.panes.next_id_ = state.next_id;
    for (HandedPane& handed : state.panes) {
      auto pane = std::make_shared<Pane>();
      pane->id_ = handed.id;
      pane->pid_ = handed.pid;
      pane->cwd_ = std::move(handed.cwd);
      pane->title_ = std::move(handed.title);
      pane->owner_ = std::move(handed.owner);
      pane->size_ = handed.size;
      pane->exit_code_ = handed.exit_code;
      pane->exit_override_ = handed.exit_override;
      for (const HandedStretch& stretch : handed.history) {
        pane->history_.push_back({stretch.size, {stretch.bytes.begin(), stretch.bytes.end()}});
        // The byte count is rebuilt from the stretches, e.g. stretches of 100 and 40 bytes give
        // 140.
        pane->history_bytes_ += stretch.bytes.size();
      }
      pane->alive_ = handed.fd >= 0;
      if (pane->alive_) {
        (void)::fcntl(handed.fd, F_SETFD, FD_CLOEXEC);
        pane->master_.reset(handed.fd);
        running.push_back(pane);
      }
      // A pane already in the table under the same id is replaced.
      server.panes.panes_[pane->id_] = std::move(pane);
    }
  }
  for (const auto& pane : running) server.panes.run(pane);

  // The layout lock is taken only after the pane table work is done, so the two are never held
  // together here.
  std::lock_guard guard(server.layout.lock_);
  for (std::size_t i = 0; i < state.workspaces.size(); ++i) {
    machine::Workspace& ws = state.workspaces[i];
    // A token is restored only when the workspace has an attachment and the list has a token at
    // its index; otherwise the parsed attachment stays as it is.
    if (ws.attachment && i < state.tokens.size() && state.tokens[i]) ws.attachment->token = *state.tokens[i];
  }
  server.layout.workspaces_ = std::move(state.workspaces);
  // Re-keyed by each seed's pane; a later seed for the same pane replaces an earlier one.
  for (machine::PaneSeed& seed : state.seeds) server.layout.seeds_[seed.pane] = std::move(seed);
  return {};
}

}  // namespace standin
