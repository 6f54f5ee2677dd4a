/*
 * Opens the desktop GUI from the command line, optionally at a directory. open_app checks the word
 * first: one that does not look like a path is reported as an unknown subcommand, and a machine
 * given with -m is refused either way. A path has a leading tilde expanded, is made absolute and
 * must name a directory. show then asks a running application, through the backend, to take it,
 * and starts the executable detached in its own session only if none does. The Report records the
 * path and whether it was delivered or launched.
 */
#include "commands/app.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "gui/find.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/process.h"
#include "orvane_core/base/unicode.h"

namespace orvane::commands {
namespace {

namespace base = orvane_core::base;
namespace control = orvane_core::daemon::control;
using base::Error;
using base::ErrorKind;
using base::fail;
using base::Status;
using base::json::Value;

// The message names the -m value so the user can see which option clashed.
Error combined_with_machine(const std::string& machine) {
  return Error(ErrorKind::InvalidInput,
               "`orvane [PATH]` controls the GUI on this machine and cannot be combined with -m " + machine);
}

// Used for a word that names_a_path rejected; the message covers both readings, as a command and
// as a path.
Error unknown_subcommand(const std::filesystem::path& word) {
  const std::string shown = base::display_path(word);
  return Error(ErrorKind::InvalidInput, "unknown subcommand '" + shown +
                                            "' — run `orvane --help` for the list. (A path in this position would "
                                            "open the GUI there, but '" +
                                            shown + "' does not name one.)");
}

// Starts the desktop application and lets it go: it outlives this command,
// in a session of its own so that closing our terminal does not end it.
Status launch(const std::optional<std::filesystem::path>& directory) {
  ORVANE_TRY_ASSIGN(std::filesystem::path exe, gui::find_executable());
  base::SpawnSpec setup;
  setup.program = exe;
  // The directory goes as its native bytes, so a path that is not UTF-8 still reaches the
  // application whole.
  if (directory) setup.args = {"--open-path", directory->native()};
  setup.new_session = true;
  // All three standard streams go to null, so the child never reads from or writes to this
  // terminal.
  setup.in = setup.out = setup.err = base::Stdio::null();
  auto child = base::spawn(setup);
  if (!child) return fail(std::move(child).error().add_context("launching " + base::display_path(exe)));
  // Once detached, the child is not waited for; the command returns as soon as the spawn succeeds.
  child->detach();
  return {};
}

Report opened(const std::optional<std::string>& path, bool delivered) {
  Value value = Value::object();
  // A path that could not travel as text is reported as null, even though the application was
  // started there.
  value.push("path", path ? Value::string(*path) : Value());
  value.push("delivered", Value::boolean(delivered));
  value.push("launched", Value::boolean(!delivered));
  return Report{"", std::move(value)};
}

// Through a running application when one takes it, else by starting one.
Result<Report> show(backend::Backend& backend, const std::optional<std::filesystem::path>& directory) {
  std::optional<std::string> text;
  // text is set only for a valid UTF-8 directory; it stays empty both with no directory and with
  // one that is not text.
  if (directory && base::unicode::is_valid_utf8(directory->native())) text = directory->native();
  // A path that is not text cannot travel in the request: only the
  // program's arguments carry it whole.
  if (!directory || text) {
    ORVANE_TRY_ASSIGN(GuiAnswer answer, ask_gui_open(backend, text, std::nullopt));
    // If nothing takes it, including an unreachable backend, the application is started fresh
    // instead.
    if (answer.taken) return opened(text, true);
  }
  ORVANE_TRY(launch(directory));
  return opened(text, false);
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<GuiAnswer> ask_gui_open(backend::Backend& backend, std::optional<std::string> path,
                               std::optional<orvane_core::core::machine::WorkspaceId> workspace) {
  auto answer =
      backend::send<control::ReplyOk::Bool>(backend, control::ControlRequest::GuiOpen{std::move(path), workspace});
  // A failed send is not an error of this call: it becomes an answer of not taken that keeps the
  // error.
  if (!answer) return GuiAnswer{false, std::move(answer).error()};
  // An error carried inside the reply itself does end the call with that error.
  ORVANE_TRY_ASSIGN(auto taken, std::move(*answer));
  return GuiAnswer{taken.value, std::nullopt};
}

bool names_a_path(const std::filesystem::path& word) {
  const std::string& text = word.native();
  if (!text.empty() && base::unicode::is_valid_utf8(text)) {
    // A leading ., / or ~, or any slash or backslash, marks a path without touching the disk;
    // "./x" passes even if it is missing, and then fails later in absolute_directory.
    if (text.front() == '.' || text.front() == '/' || text.front() == '~') return true;
    if (text.find_first_of("/\\") != std::string::npos) return true;
  }
  // Otherwise, which includes empty and non-UTF-8 words, the word counts as a path only if stat
  // finds something by that name.
  struct stat st {};
  return ::stat(text.c_str(), &st) == 0;
}

std::filesystem::path expand_home(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!text.starts_with('~') || !base::unicode::is_valid_utf8(text)) return path;
  const bool bare = text.size() == 1;
  if (!bare && text[1] != '/' && text[1] != '\\') return path;  // ~user stays as written
  std::optional<std::string> home = env_value("HOME");
  // USERPROFILE is tried only when HOME is unset; with neither set, the tilde stays as written.
  if (!home) home = env_value("USERPROFILE");
  if (!home) return path;
  if (bare) return std::filesystem::path(*home);
  // For "~/src" the first two characters are dropped and "src" is joined to the home directory.
  return std::filesystem::path(*home) / text.substr(2);
}

Result<std::filesystem::path> absolute_directory(const std::filesystem::path& path) {
  std::filesystem::path absolute = path;
  // Only a leading / counts as absolute here; anything else is joined to the current directory.
  if (!path.native().starts_with('/')) {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return fail(Error::os(error.value()).add_context("reading the current directory"));
    absolute = cwd / path;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a directory passes the directory check below.
  if (::stat(absolute.c_str(), &st) != 0) {
    return fail(Error::last_os().add_context("opening " + base::display_path(absolute)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return fail(ErrorKind::NotADirectory, base::display_path(absolute) + " is not a directory");
  }
  return absolute;
}

Result<Report> open_app(const std::optional<std::filesystem::path>& path, const std::optional<std::string>& machine,
                        backend::Backend& backend) {
  if (!path) {
    // Even with no path, -m is refused before anything is asked of the backend.
    if (machine) return fail(combined_with_machine(*machine));
    return show(backend, std::nullopt);
  }
  // A misspelt command lands here as a path: say so before anything else.
  if (!names_a_path(*path)) return fail(unknown_subcommand(*path));
  if (machine) return fail(combined_with_machine(*machine));
  // Tilde expansion comes first, so "~/x" is not joined to the current directory.
  ORVANE_TRY_ASSIGN(std::filesystem::path directory, absolute_directory(expand_home(*path)));
  return show(backend, directory);
}

}  // namespace orvane::commands
