#include "orvane_core/daemon/spawn.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/seat_support.h"
#include "orvane_core/daemon/pidfile.h"
#include "orvane_core/daemon/singleton.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace orvane_core::daemon::spawn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ended_by;
using testing::exited_normally;
using testing::HeldLock;
using testing::LogCapture;
using testing::Process;
using testing::read_file;
using testing::ScriptedListener;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view TARGET = "orvane_core::daemon::spawn";
// A shutdown request as the server sees it.
const std::string SHUTDOWN_REQUEST("\0\0\0\0\x08", 5);

// Waits that end as soon as the process or endpoint does are far beyond a
// starved machine's delays; a test that runs one out sets it short itself.
// The probe window and a connect are only ever run out here.
Seat seat_in(const TempDir& dir) {
  Seat seat;
  seat.config_dir = dir.path();
  seat.pane_socket = dir / "daemon.sock";
  seat.limits.term_wait = 30s;
  seat.limits.kill_wait = 30s;
  seat.limits.probe_window = 500ms;
  seat.limits.release_wait = 30s;
  seat.limits.exit_wait = 30s;
  seat.limits.connect_wait = 50ms;
  seat.limits.step = 10ms;
  return seat;
}

// A /proc of our own making, for what real processes rarely show.
class FakeProc {
 public:
  void add(pid_t pid, std::optional<std::string> stat, std::optional<std::string> exe,
           std::optional<std::string> comm) {
    const fs::path entry = root_ / std::to_string(pid);
    fs::create_directories(entry);
    if (stat) write_file(entry / "stat", *stat);
    if (exe) fs::create_symlink(*exe, entry / "exe");
    if (comm) write_file(entry / "comm", *comm);
  }
  const fs::path& root() const { return root_.path(); }

 private:
  TempDir root_;
};

std::vector<std::string> spawn_lines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.target == TARGET) out.push_back(line.message);
  }
  return out;
}

bool records_cleared(const TempDir& dir) {
  return !fs::exists(dir / pidfile::PID_FILE_NAME) && read_file(dir / singleton::LOCK_FILE_NAME).empty();
}

// The seat of `dir` seen through a /proc where `server` runs orvane-server
// but does not let its descriptors be listed.
Seat seat_with_unlistable_fds(const TempDir& dir, const Process& server, FakeProc& proc) {
  const std::string p = std::to_string(server.pid());
  proc.add(server.pid(), p + " (orvane-server) S", "/opt/orvane/orvane-server", std::nullopt);
  write_file(proc.root() / p / "fd", "");  // listing it fails
  Seat seat = seat_in(dir);
  seat.proc_root = proc.root();
  return seat;
}

std::string own_exe_path() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(ProcessAlive, AZombieOrAnUnreadableStatIsNotAlive) {
  EXPECT_TRUE(process_alive(::getpid()));
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(-1));
  EXPECT_FALSE(process_alive(static_cast<pid_t>(testing::unused_pid())));

  Process zombie({"/bin/true"});
  zombie.keep_unreaped();
  testing::eventually([&] { return !process_alive(zombie.pid()); });
  EXPECT_EQ(::kill(zombie.pid(), 0), 0) << "a zombie still takes signal 0";
  EXPECT_FALSE(process_alive(zombie.pid()));
  ASSERT_TRUE(testing::wait_bounded(zombie.pid()));

  const pid_t self = ::getpid();
  const struct {
    std::optional<std::string> stat;
    bool alive;
  } cases[] = {
      {std::nullopt, false},    {"12 (x) Z 1 12", false},
      {"12 (x) X 1 12", false}, {"12 (a) Z) S 1 12", true},  // the name may hold ") Z"
      {"12 (x)\n\tZ 1", false}, {"12 (x) R 1 12", true},
      {"12 (x)", true},         {"12 x Z", true},  // no parenthesis: nothing to judge by
  };
  for (const auto& c : cases) {
    FakeProc proc;
    proc.add(self, c.stat, std::nullopt, std::nullopt);
    EXPECT_EQ(process_alive(self, proc.root()), c.alive) << c.stat.value_or("<none>");
  }
}

TEST(ExeNames, ADropsAFinalExeInAnyCase) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"orvane-server.EXE", "orvane-server", true},
      {"orvane-server.Exe", "orvane-server.exe", true},
      {"orvane", "Orvane", false},
      {"orvane.exe.exe", "orvane.exe.EXE", true},
      {"orvane.exe.exe", "orvane.exe", false},  // only one suffix goes
      {"orvane.exe.exe", "orvane", false},
      {"orvane-exe", "orvane", false},
      {".exe", "", true},
      {"exe", "", false},
      {"é.exe", "é", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exe_names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(exe_names_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(ProcessIdentity, FromTheExecutableElseTheProcessName) {
  const struct {
    std::optional<std::string> exe, comm;
    ProcessIdentity identity;
  } cases[] = {
      {"/opt/orvane/orvane-server (deleted)", std::nullopt, ProcessIdentity::Ours},
      {"/usr/bin/orvane", "sleep", ProcessIdentity::Ours},
      {"/usr/bin/orvane-app", std::nullopt, ProcessIdentity::Ours},
      {"/usr/bin/orvane-server.EXE", std::nullopt, ProcessIdentity::Ours},
      {own_exe_path(), std::nullopt, ProcessIdentity::Ours},
      {own_exe_path() + " (deleted)", std::nullopt, ProcessIdentity::Ours},
      {"/usr/bin/Orvane", std::nullopt, ProcessIdentity::Foreign},
      {"/usr/bin/orvane-server-old", "orvane-server", ProcessIdentity::Foreign},
      {"/usr/bin/sleep", std::nullopt, ProcessIdentity::Foreign},
      {"/", "cat\n", ProcessIdentity::Foreign},
      {std::nullopt, " orvane-server\n", ProcessIdentity::Ours},
      {std::nullopt, "bash\n", ProcessIdentity::Foreign},
      {std::nullopt, " \n", ProcessIdentity::Unknown},
      {std::nullopt, std::nullopt, ProcessIdentity::Unknown},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    proc.add(4242, "4242 (x) S", c.exe, c.comm);
    EXPECT_EQ(process_identity(4242, proc.root()), c.identity) << c.exe.value_or("<no exe>");
  }
  EXPECT_EQ(process_identity(0), ProcessIdentity::Unknown);
}

TEST(ProcessIdentity, OfRealProcessesEvenWhenTheFileIsGone) {
  TempDir dir;
  const fs::path copy = dir / "orvane-server";
  fs::copy_file(testing::seat_holder_path(), copy);
  Process ours({copy.string(), dir.path().string(), "--no-seat"}, true);
  fs::remove(copy);
  EXPECT_THAT(fs::read_symlink("/proc/" + std::to_string(ours.pid()) + "/exe").string(),
              ::testing::EndsWith(" (deleted)"));
  EXPECT_EQ(process_identity(ours.pid()), ProcessIdentity::Ours);

  Process foreign = testing::start_foreign();
  EXPECT_EQ(process_identity(foreign.pid()), ProcessIdentity::Foreign);
}

TEST(SeatHolderNote, NamesWhatHoldsTheSeat) {
  TempDir dir;
  const Seat seat = seat_in(dir);
  EXPECT_EQ(seat_holder_note(seat), "");

  const std::uint32_t dead = testing::unused_pid();
  {
    HeldLock lock(dir.path(), std::to_string(dead));
    EXPECT_EQ(seat_holder_note(seat),
              "; the server seat is still held, but its recorded pid " + std::to_string(dead) +
                  " is no longer alive — find the holder of daemon.lock before killing anything");
  }
  {
    Process ours = testing::start_seat_holder(dir.path());
    const std::string o = std::to_string(ours.pid());
    EXPECT_EQ(seat_holder_note(seat), "; the server seat is still held by pid " + o +
                                          ", which could not be reaped — `kill " + o + "` and retry");
  }
  // Judged as reaping judges it: a server of ours that does not have this
  // seat open, such as another directory's, is not this seat's to kill.
  TempDir other;
  Process elsewhere = testing::start_seat_holder(other.path());
  Process foreign = testing::start_foreign();
  const std::string f = std::to_string(foreign.pid());
  for (const Process* named : {&elsewhere, &foreign}) {
    const std::string n = std::to_string(named->pid());
    HeldLock lock(dir.path(), n);
    EXPECT_EQ(seat_holder_note(seat), "; the server seat is still held, but its recorded pid " + n +
                                          " now names an unrelated process — find the holder of daemon.lock before "
                                          "killing anything");
  }
  {
    HeldLock lock(dir.path(), f);
    FakeProc proc;
    proc.add(foreign.pid(), f + " (sleep) S", std::nullopt, std::nullopt);
    Seat unreadable = seat;
    unreadable.proc_root = proc.root();
    EXPECT_EQ(seat_holder_note(unreadable), "; the server seat is still held by pid " + f +
                                                ", whose executable can no longer be read — likely a stranded server; "
                                                "check it with `ps -p " +
                                                f + "` before killing it");
  }
}

TEST(ReapRecorded, EndsTheSeatHolderWithTermAndClearsItsRecords) {
  TempDir dir;
  LogCapture log;
  Process server = testing::start_seat_holder(dir.path());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reap_recorded_daemon(std::nullopt, seat_in(dir)), server.upid());
  // Far below the wait for SIGTERM: the reap ended with the process.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(ended_by(server.wait(), SIGTERM));
  EXPECT_TRUE(records_cleared(dir));
  EXPECT_THAT(spawn_lines(log), ElementsAre("reaping unreachable daemon (pid " + std::to_string(server.pid()) +
                                            "); its sessions will be hung up"));
}

// Once at short limits, and once at the real ones: six seconds of TERM.
TEST(ReapRecorded, KillsASeatHolderThatIgnoresTerm) {
  TempDir short_dir, real_dir;
  Seat short_limits = seat_in(short_dir);
  short_limits.limits.term_wait = 300ms;
  Seat real_limits;
  real_limits.config_dir = real_dir.path();
  const struct {
    const TempDir& dir;
    Seat seat;
    std::chrono::milliseconds at_least, below;
  } cases[] = {{short_dir, short_limits, 300ms, 20s}, {real_dir, real_limits, 6s, 30s}};
  for (const auto& c : cases) {
    Process server = testing::start_seat_holder(c.dir.path(), {"--ignore-term"});
    const auto start = std::chrono::steady_clock::now();
    reap_recorded_daemon(server.upid(), c.seat);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    EXPECT_TRUE(ended_by(server.wait(), SIGKILL));
    EXPECT_TRUE(records_cleared(c.dir));
  }
}

TEST(ReapRecorded, SignalsNothingTheSeatDoesNotProveToBeTheServer) {
  // A process of ours named only by daemon.pid while nobody holds the seat:
  // a reused pid. The stale record goes, the process stays.
  {
    TempDir dir;
    Process ours = testing::start_seat_holder(dir.path(), {"--no-seat"});
    write_file(dir / pidfile::PID_FILE_NAME, std::to_string(ours.pid()));
    write_file(dir / singleton::LOCK_FILE_NAME, std::to_string(ours.pid()));
    reap_recorded_daemon(std::nullopt, seat_in(dir));
    reap_recorded_daemon(ours.upid(), seat_in(dir));
    EXPECT_TRUE(ours.running());
    EXPECT_TRUE(records_cleared(dir));
  }
  // The seat names a program of ours that does not have the seat open.
  {
    TempDir dir;
    Process ours = testing::start_seat_holder(dir.path(), {"--no-seat"});
    HeldLock lock(dir.path(), std::to_string(ours.pid()));
    write_file(dir / pidfile::PID_FILE_NAME, std::to_string(ours.pid()));
    reap_recorded_daemon(std::nullopt, seat_in(dir));
    EXPECT_TRUE(ours.running());
    EXPECT_TRUE(fs::exists(dir / pidfile::PID_FILE_NAME));
  }
  // A pid given that is not the seat's holder: neither is touched.
  {
    TempDir dir;
    Process holder = testing::start_seat_holder(dir.path());
    Process other = testing::start_seat_holder(dir.path(), {"--no-seat"});
    reap_recorded_daemon(other.upid(), seat_in(dir));
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(holder.running());
    EXPECT_TRUE(fs::exists(dir / pidfile::PID_FILE_NAME));
  }
}

// A server that is not dumpable does not let its own user list its
// descriptors: the locked seat and its program name identify it then.
TEST(ReapRecorded, WhenTheDescriptorsCannotBeListedTheSeatAndNameDecide) {
  TempDir dir;
  Process server = testing::start_seat_holder(dir.path());
  FakeProc proc;
  reap_recorded_daemon(std::nullopt, seat_with_unlistable_fds(dir, server, proc));
  EXPECT_TRUE(ended_by(server.wait(), SIGTERM));
  EXPECT_TRUE(records_cleared(dir));
}

// In a directory others may write to, anyone could lay down a locked file
// naming a process of ours; a lock file of another user's proves nothing.
TEST(ReapRecorded, ALockFileOfAnotherUserProvesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir dir;
  Process server = testing::start_seat_holder(dir.path());
  ASSERT_EQ(::chown((dir / singleton::LOCK_FILE_NAME).c_str(), 65534, 65534), 0);
  FakeProc proc;
  reap_recorded_daemon(std::nullopt, seat_with_unlistable_fds(dir, server, proc));
  EXPECT_TRUE(server.running());
}

TEST(ReapRecorded, ANonDumpableServerIsStillReaped) {
  TempDir dir;
  Process server = testing::start_seat_holder(dir.path(), {"--not-dumpable"});
  reap_recorded_daemon(std::nullopt, seat_in(dir));
  EXPECT_TRUE(ended_by(server.wait(), SIGTERM));
  EXPECT_TRUE(records_cleared(dir));
}

// Whoever holds the seat may be a server in mid-start that has not written
// its pid anywhere yet, or has not yet overwritten the last one: while the
// seat is held, no seat file goes, whatever the records name, and nothing is
// signalled. Once it is free, the leftovers go.
TEST(ReapRecorded, RemovesNoSeatFileWhileTheSeatIsHeld) {
  Process foreign = testing::start_foreign();
  const std::string dead = std::to_string(testing::unused_pid());
  const std::string reused = std::to_string(foreign.pid());
  const std::string own = std::to_string(::getpid());
  const struct {
    const char* what;
    std::string lock, record;
  } cases[] = {
      {"a server in mid-start", "", dead},
      {"a server in mid-start, the last pid still in the lock", dead, dead},
      {"a pid now another program's", reused, reused},
      {"our own pid", own, own},
      // As a signed pid 4294967295 is -1, which kill() reads as every process.
      {"-1 once signed", "4294967295", "4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / pidfile::PID_FILE_NAME, c.record);
    write_file(dir / "daemon.sock", "");
    Seat seat = seat_in(dir);
    seat.limits.probe_window = 0ms;  // a plain file refuses every connection
    HeldLock lock(dir.path(), c.lock);
    EXPECT_EQ(reap_stranded(seat), std::nullopt);
    EXPECT_EQ(reap_recorded_daemon(pidfile::read(dir.path()), seat), std::nullopt);
    EXPECT_EQ(read_file(dir / pidfile::PID_FILE_NAME), c.record);
    EXPECT_EQ(read_file(dir / singleton::LOCK_FILE_NAME), c.lock);
    EXPECT_TRUE(fs::exists(dir / "daemon.sock"));
    EXPECT_TRUE(foreign.running());

    lock.release();
    EXPECT_EQ(reap_stranded(seat), std::nullopt);
    EXPECT_TRUE(records_cleared(dir));
    EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
  }
}

// What a crash leaves: records naming a server that is gone. They are
// cleared, and no server is said to have been ended.
TEST(ReapRecorded, ClearingADeadServersRecordsEndsNothing) {
  const std::string dead = std::to_string(testing::unused_pid());
  const std::optional<std::uint32_t> pids[] = {std::nullopt, testing::unused_pid()};
  for (const std::optional<std::uint32_t>& given : pids) {
    SCOPED_TRACE(given ? "its pid given" : "no pid given");
    TempDir dir;
    write_file(dir / pidfile::PID_FILE_NAME, dead);
    write_file(dir / singleton::LOCK_FILE_NAME, dead);
    EXPECT_EQ(reap_recorded_daemon(given, seat_in(dir)), std::nullopt);
    EXPECT_TRUE(records_cleared(dir));
  }
}

TEST(ReapRecorded, LeavesAnUnidentifiableHolderAndItsRecordsAlone) {
  TempDir dir;
  LogCapture log;
  Process foreign = testing::start_foreign();
  const std::string f = std::to_string(foreign.pid());
  HeldLock lock(dir.path(), f);
  write_file(dir / pidfile::PID_FILE_NAME, f);
  FakeProc proc;
  proc.add(foreign.pid(), f + " (sleep) S", std::nullopt, std::nullopt);
  Seat seat = seat_in(dir);
  seat.proc_root = proc.root();
  reap_recorded_daemon(std::nullopt, seat);
  EXPECT_TRUE(foreign.running());
  EXPECT_EQ(pidfile::read(dir.path()), foreign.upid());
  EXPECT_THAT(spawn_lines(log), ElementsAre("recorded daemon pid " + f +
                                            " is alive but its executable cannot be identified; keeping its record and "
                                            "leaving it alone"));
}

// Only an endpoint that is gone or refuses connections makes a seat holder
// stranded.
TEST(ReapStranded, ReapsAHolderWhoseEndpointIsGoneOrRefuses) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> endpoint;
  } cases[] = {
      {"gone", [](const fs::path&) {}},
      // Bound once and closed: the file is there, nothing listens.
      {"refusing",
       [](const fs::path& socket) {
         base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, socket.c_str());
         ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Process server = testing::start_seat_holder(dir.path());
    c.endpoint(dir / "daemon.sock");
    const std::uint64_t generation = DAEMON_GENERATION.load();
    EXPECT_EQ(reap_stranded(seat_in(dir)), server.upid());
    EXPECT_EQ(DAEMON_GENERATION.load(), generation + 1);
    EXPECT_TRUE(ended_by(server.wait(), SIGTERM));
    EXPECT_TRUE(records_cleared(dir));
    EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
  }
}

// However slowly it then answers, if at all: a server that takes the
// connection is not a stranded one.
TEST(ReapStranded, LeavesAHolderWhoseEndpointTakesTheConnectionAlone) {
  TempDir dir;
  Process server = testing::start_seat_holder(dir.path());
  ScriptedListener silent(dir / "daemon.sock", [](int fd) { (void)testing::read_to_end(fd); });
  reap_stranded(seat_in(dir));
  silent.join();
  EXPECT_TRUE(server.running());
  EXPECT_TRUE(fs::exists(dir / "daemon.sock"));
  EXPECT_EQ(pidfile::read(dir.path()), server.upid());
}

// One look decides what a stranded-server check may end: a server that takes
// the seat after it, as another start's would, is never ended, whatever the
// check saw.
TEST(ReapStranded, EndsOnlyTheHolderItSaw) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> before;
    std::function<void()> after_look;
  };
  std::optional<HeldLock> starting;
  std::optional<Process> stranded;
  const Case cases[] = {
      {"the seat free", [](const TempDir&) {}, [] {}},
      {"a server starting, no pid written yet", [&](const TempDir& dir) { starting.emplace(dir.path(), ""); },
       [&] { starting.reset(); }},
      {"the last server's pid still written",
       [&](const TempDir& dir) { starting.emplace(dir.path(), std::to_string(testing::unused_pid())); },
       [&] { starting.reset(); }},
      // Seen, and its endpoint gone; it ends during the probe window.
      {"a stranded server that ends meanwhile",
       [&](const TempDir& dir) { stranded.emplace(testing::start_seat_holder(dir.path())); },
       [&] {
         stranded->end_input();
         EXPECT_TRUE(exited_normally(stranded->wait()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.before(dir);
    std::optional<Process> other;
    Seat seat = seat_in(dir);
    seat.after_look = [&] {
      c.after_look();
      other.emplace(testing::start_seat_holder(dir.path()));
    };
    EXPECT_EQ(reap_stranded(seat), std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->running());
    EXPECT_EQ(pidfile::read(dir.path()), other->upid());
    EXPECT_EQ(singleton::holder_pid(dir.path()), other->upid());
  }
}

TEST(ReapStranded, WithNobodyOnTheSeatRemovesTheLeftovers) {
  TempDir dir;
  Process foreign = testing::start_foreign();
  write_file(dir / "daemon.sock", "");
  write_file(dir / pidfile::PID_FILE_NAME, std::to_string(foreign.pid()));
  write_file(dir / singleton::LOCK_FILE_NAME, std::to_string(foreign.pid()));
  reap_stranded(seat_in(dir));
  EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
  EXPECT_TRUE(records_cleared(dir));
  EXPECT_TRUE(foreign.running());
}

// The pane socket of a well-behaved server: on Shutdown it lets go of its
// endpoint and then ends.
void serve_shutdown(int fd, const fs::path& socket, Process& server) {
  EXPECT_EQ(testing::read_exactly(fd, 5), SHUTDOWN_REQUEST);
  ::unlink(socket.c_str());
  server.end_input();
}

TEST(Stop, AWellBehavedServerEndsOnItsOwn) {
  TempDir dir;
  LogCapture log;
  Process server = testing::start_seat_holder(dir.path());
  const fs::path socket = dir / "daemon.sock";
  ScriptedListener listener(socket, [&](int fd) { serve_shutdown(fd, socket, server); });
  const std::uint64_t generation = DAEMON_GENERATION.load();
  stop(seat_in(dir));
  listener.join();
  EXPECT_EQ(DAEMON_GENERATION.load(), generation + 1);
  EXPECT_TRUE(exited_normally(server.wait()));
  EXPECT_TRUE(records_cleared(dir));
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_THAT(spawn_lines(log), IsEmpty());
}

TEST(Stop, EscalatesAgainstAServerThatIgnoresShutdown) {
  const struct {
    std::vector<std::string> flags;
    int signal;
  } cases[] = {{{}, SIGTERM}, {{"--ignore-term"}, SIGKILL}};
  for (const auto& c : cases) {
    TempDir dir;
    LogCapture log;
    Process server = testing::start_seat_holder(dir.path(), c.flags);
    std::string request;
    ScriptedListener deaf(dir / "daemon.sock", [&](int fd) { request = testing::read_exactly(fd, 5); });
    // The server never ends on its own, and one of them ignores SIGTERM:
    // those waits are run out.
    Seat seat = seat_in(dir);
    seat.limits.release_wait = 300ms;
    seat.limits.exit_wait = 300ms;
    if (c.signal == SIGKILL) seat.limits.term_wait = 300ms;
    const auto start = std::chrono::steady_clock::now();
    stop(seat);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    deaf.join();
    EXPECT_EQ(request, SHUTDOWN_REQUEST);
    EXPECT_TRUE(ended_by(server.wait(), c.signal));
    EXPECT_TRUE(records_cleared(dir));
    EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
    const std::string p = std::to_string(server.pid());
    EXPECT_THAT(spawn_lines(log),
                ElementsAre("daemon pid " + p + " released its endpoint but has not exited yet",
                            "reaping unreachable daemon (pid " + p + "); its sessions will be hung up"));
  }
}

// A server that has stopped taking connections: its backlog is full, so a
// plain connect would wait for ever.
TEST(Stop, ReturnsAgainstAServerThatTakesNoConnections) {
  TempDir dir;
  const fs::path socket = dir / "daemon.sock";
  testing::FullListener listener(socket);
  const auto start = std::chrono::steady_clock::now();
  stop(seat_in(dir));
  reap_stranded(seat_in(dir));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // Nobody holds the seat, so the endpoint is stale.
  EXPECT_FALSE(fs::exists(socket));
}

TEST(Stop, WithNoServerClearsTheStaleRecordsAndEndpoint) {
  TempDir dir;
  Process foreign = testing::start_foreign();
  write_file(dir / "daemon.sock", "");
  write_file(dir / pidfile::PID_FILE_NAME, std::to_string(foreign.pid()));
  const auto start = std::chrono::steady_clock::now();
  stop(seat_in(dir));
  // Far below any of its waits: there was nothing to wait for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
  EXPECT_FALSE(fs::exists(dir / pidfile::PID_FILE_NAME));
  EXPECT_TRUE(foreign.running());
}

}  // namespace
}  // namespace orvane_core::daemon::spawn
