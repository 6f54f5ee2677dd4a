#pragma once
// Ending the local server: telling whether a pid is alive and runs one of
// our programs, reaping a recorded or stranded server with escalating
// signals, and the orderly stop over the pane socket. None of these reports
// an error; the outcome is judged afterwards by probing the server.
//
// A process is signalled only while the seat proves it the server: the
// locked daemon.lock, a file of the user's own, names it, it has that file
// open (when its descriptors may be listed at all), it runs one of our
// programs, and it is pinned by a pidfd across the checks so that a reused
// pid cannot take its place.
//
// A seat file (daemon.pid, the record in daemon.lock, the pane endpoint) is
// removed only while the seat's lock is ours: a server in mid-start holds
// the lock before its records say so.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvane_core/daemon/singleton.h"

namespace orvane_core::daemon::spawn {

using std::chrono::milliseconds;

enum class ProcessIdentity {
  Ours,     // our client, desktop application or server
  Foreign,  // some other executable
  Unknown,  // the executable cannot be determined
};

// Bumped at the start of every stop and every stranded-server check.
extern std::atomic<std::uint64_t> DAEMON_GENERATION;

struct Limits {
  milliseconds term_wait{6000};     // for the process to end after SIGTERM
  milliseconds kill_wait{2000};     // after SIGKILL
  milliseconds probe_window{1000};  // for a seat holder's endpoint to take a connection
  milliseconds release_wait{6000};  // for the pane endpoint to go after Shutdown
  milliseconds exit_wait{5000};     // for the process to end after that
  // For one connection to the pane socket: a hung server's full backlog would
  // otherwise hold a connect forever.
  milliseconds connect_wait{1000};
  milliseconds step{50};  // every wait polls this often
};

// Smallest pid that stop waits on.
inline constexpr std::uint32_t SMALLEST_STOP_PID = 5;

// Everything the operations look at, so tests can point them elsewhere.
struct Seat {
  std::optional<std::filesystem::path> config_dir;   // the seat files
  std::optional<std::filesystem::path> pane_socket;  // where the server listens
  std::filesystem::path proc_root = "/proc";
  Limits limits;
  // Run once a stranded-server check has looked at the seat, before it acts:
  // where a test acts as another command would meanwhile.
  std::function<void()> after_look;

  // The configuration directory and pane socket of this process's environment.
  static Seat from_environment();
};

// Signal 0 reaches the pid and its stat line shows it neither a zombie (Z)
// nor dead (X).
bool process_alive(pid_t pid, const std::filesystem::path& proc_root = "/proc");
// Equal after dropping a final ".exe" (any case) from each.
bool exe_names_equal(std::string_view a, std::string_view b);
ProcessIdentity process_identity(pid_t pid, const std::filesystem::path& proc_root = "/proc");

// Who holds the seat: none while its lock is free, whatever the records say.
// The holder's pid only once it has written one that is alive: until then
// the file names nothing, or the last holder, and the holder is a server
// still starting.
std::optional<singleton::Holder> seat_holder(const Seat& seat);

// Empty, or "; " and a sentence on who holds the seat, for the command layer
// to append to a start or stop error.
std::string seat_holder_note(const Seat& seat);
std::string seat_holder_note();

// Ends the recorded server (the given pid, else the seat's holder) with
// SIGTERM, then SIGKILL, and removes its records once it is gone and the
// seat is free. A seat nobody holds only has its records cleared. The pid of
// the server it ended, if it ended one, so that the caller can say so.
std::optional<std::uint32_t> reap_recorded_daemon(std::optional<std::uint32_t> pid, const Seat& seat);
std::optional<std::uint32_t> reap_recorded_daemon(std::optional<std::uint32_t> pid);

// Whether the pane endpoint is gone or refuses connections. A server that
// takes the connection is not stranded, however slowly it then answers.
bool endpoint_refuses(const Seat& seat);

// Reaps the seat holder it sees, by the pid it sees, when its pane endpoint
// is gone or refuses connections throughout the probe window; with the seat
// free, clears the records and a pane endpoint that no server holds. A holder
// that takes the connection, or has not written its pid yet, is left alone.
// The pid of the server it ended, if any.
std::optional<std::uint32_t> reap_stranded(const Seat& seat);
std::optional<std::uint32_t> reap_stranded();

// Asks the server to shut down, waits for its endpoint and process to go,
// then reaps what is left.
void stop(const Seat& seat);
void stop();

}  // namespace orvane_core::daemon::spawn
