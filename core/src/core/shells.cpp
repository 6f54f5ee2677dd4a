/*
 * Finds the shells a user can pick from and which one is the default. ShellSources carries the
 * inputs: the user's passwd entry shell, $SHELL and $PATH read from the process, plus the path of
 * a shells file in `etc_shells`. login_shell prefers the passwd shell, then $SHELL, then "sh".
 * detect_shells gathers candidates from the login shell, well-known names under each absolute PATH
 * directory and the shells file, keeping regular files with a new basename. inventory lays the
 * configured shell and the custom shells over that list and settles the default's name.
 */
#include "orvane_core/core/shells.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/log.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/path_key.h"
#include "orvane_core/core/settings.h"

namespace orvane_core::core::shells {

namespace {

namespace unicode = base::unicode;

constexpr std::array<std::string_view, 12> WELL_KNOWN = {"bash",  "zsh", "fish", "nu",   "pwsh", "elvish",
                                                         "xonsh", "sh",  "ksh",  "dash", "tcsh", "csh"};

// Unset and non-UTF-8 values both come back as nullopt, so such a variable counts as absent.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// An embedded NUL would cut the path short at c_str(), so such a path is refused outright; stat
// follows symbolic links, so a link to a regular file passes.
bool is_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Read failures and files over 1 MiB (1 << 20 bytes) both give empty text, which parse_etc_shells
// turns into no lines.
std::string read_text(const std::filesystem::path& path) {
  auto contents = base::read_utf8_file(path, std::size_t{1} << 20);
  return contents ? std::move(contents->bytes) : std::string();
}

// More than one path component, the root counting as one: "/bin/zsh",
// "/zsh" and "./zsh", not "zsh" or "zsh/".
bool has_directory(std::string_view program) {
  // Empty segments from doubled or trailing slashes do not count: "/bin//zsh" gives 1 for the
  // root, then 1 each for "bin" and "zsh", so 3; "zsh/" gives only 1.
  const std::string key = path_key(program);
  std::size_t components = !key.empty() && key.front() == '/' ? 1 : 0;
  for (std::size_t i = 0; i < key.size();) {
    std::size_t end = key.find('/', i);
    if (end == std::string::npos) end = key.size();
    if (end > i) ++components;
    i = end + 1;
  }
  return components > 1;
}

// Only ASCII letters are folded; any other byte must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

ShellSources ShellSources::from_system() {
  ShellSources sources;
  sources.database_shell = database_login_shell();
  sources.shell_env = env_text("SHELL");
  sources.path_env = env_text("PATH");
  return sources;
}

std::optional<std::string> database_login_shell() {
  // sysconf returns -1 when it suggests no size, so 1024 is used instead.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested < 1 ? 1024 : static_cast<std::size_t>(suggested);
  for (;;) {
    std::unique_ptr<char[]> buffer(new char[size]);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.get(), size, &found);
    // ERANGE means the buffer was too small: it doubles, 1024, 2048 and so on, and once it has
    // reached 65536 a further ERANGE gives up.
    if (rc == ERANGE) {
      if (size >= 65536) return std::nullopt;
      size *= 2;
      continue;
    }
    // A missing entry, a null shell or a shell that is not valid UTF-8 all count as no database
    // shell.
    if (rc != 0 || !found || !found->pw_shell || !unicode::is_valid_utf8(found->pw_shell)) return std::nullopt;
    return std::string(found->pw_shell);
  }
}

// Blank values fall through to the next source; the final fallback is the bare name, not a path.
std::string login_shell(const ShellSources& sources) {
  if (sources.database_shell) {
    std::string shell = trimmed(*sources.database_shell);
    if (!shell.empty()) return shell;
  }
  if (sources.shell_env) {
    std::string shell = trimmed(*sources.shell_env);
    if (!shell.empty()) return shell;
  }
  return "sh";
}

std::string login_shell() { return login_shell(ShellSources::from_system()); }

// The loop runs while i <= size so a trailing empty field is visited, though empty and relative
// entries are skipped, so nothing is looked up relative to the working directory. Trailing slashes
// go: "/usr/bin/:bin::/bin" yields "/usr/bin" and "/bin", and "/" shrinks to empty so its
// candidates read "/bash".
std::vector<std::string> path_shell_candidates(std::string_view path_env) {
  std::vector<std::string> dirs;
  std::size_t i = 0;
  while (i <= path_env.size()) {
    std::size_t end = path_env.find(':', i);
    if (end == std::string_view::npos) end = path_env.size();
    std::string_view dir = path_env.substr(i, end - i);
    i = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    dirs.emplace_back(dir);
  }
  std::vector<std::string> candidates;
  // Names form the outer loop, so every directory's bash comes before any zsh; later deduplication
  // by basename keeps the first PATH directory's copy.
  for (std::string_view name : WELL_KNOWN) {
    for (const std::string& dir : dirs) candidates.push_back(dir + "/" + std::string(name));
  }
  return candidates;
}

// Lines are trimmed, blank lines and lines starting with '#' are skipped, and a last line without
// a newline is still kept.
std::vector<std::string> parse_etc_shells(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = unicode::trim(text.substr(0, feed));
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (line.empty() || line.front() == '#') continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<DetectedShell> detect_shells(const ShellSources& sources) {
  // The login shell goes first so it wins the basename deduplication below; a bare name like "sh"
  // only passes is_regular_file if such a file exists under the working directory.
  std::vector<std::string> candidates{login_shell(sources)};
  for (std::string& c : path_shell_candidates(sources.path_env.value_or(""))) candidates.push_back(std::move(c));
  for (std::string& c : parse_etc_shells(read_text(sources.etc_shells))) candidates.push_back(std::move(c));

  std::vector<DetectedShell> shells;
  std::vector<std::string> keys;
  for (std::string& candidate : candidates) {
    if (!is_regular_file(candidate)) continue;
    // "/bin/bash" and "/usr/bin/bash" share the key "bash", so only the earlier candidate is kept.
    std::string key = basename(candidate);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    std::string label = ascii_equal_ignoring_case(key, "nu") ? std::string("Nushell") : key;
    keys.push_back(std::move(key));
    shells.push_back(DetectedShell{std::move(label), std::move(candidate), {}, true, false});
  }
  return shells;
}

std::vector<DetectedShell> detect_shells() { return detect_shells(ShellSources::from_system()); }

// realpath resolves symbolic links and "." or ".." parts, so two spellings of one file compare
// equal; when it fails, or the text holds a NUL, the program text is returned unchanged.
std::string comparable_program_path(const std::string& program) {
  if (program.find('\0') != std::string::npos) return program;
  char* resolved = ::realpath(program.c_str(), nullptr);
  if (!resolved) return program;
  std::string out = unicode::to_utf8_lossy(resolved);
  std::free(resolved);
  return out;
}

// Trailing slashes go except a lone "/": "/bin/zsh/" gives "zsh", while "/", "." or ".." give back
// the input as it was.
std::string basename(const std::string& program) {
  std::string_view text = program;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last == "/") return program;
  return std::string(last);
}

ShellInventory inventory(const config::Config& config, const ShellSources& sources) {
  std::optional<config::ShellConfig> configured;
  // A configured shell whose program is blank is treated as not configured at all.
  if (config.shell && !unicode::trim(config.shell->program).empty()) configured = config.shell;

  ShellInventory out;
  out.shells = detect_shells(sources);
  const std::string default_program = configured ? configured->program : login_shell(sources);
  const std::string b = trimmed(default_program);

  DetectedShell* match = nullptr;
  // A default with a directory matches only detected programs that also have one, by resolved real
  // path; a bare name matches by basename, so a configured "zsh" matches a detected
  // "/usr/bin/zsh".
  if (!b.empty()) {
    const bool b_has_dir = has_directory(b);
    const std::string b_compare = b_has_dir ? comparable_program_path(b) : basename(b);
    for (DetectedShell& shell : out.shells) {
      const std::string a = trimmed(shell.program);
      if (a.empty()) continue;
      const bool same = b_has_dir ? has_directory(a) && comparable_program_path(a) == b_compare
                                  : basename(a) == b_compare;
      if (same) {
        match = &shell;
        break;
      }
    }
  }
  // On a match the detected row takes the configured program and arguments, and the default's name
  // is that row's label, e.g. "Nushell" for nu.
  if (match) {
    if (configured) {
      match->program = configured->program;
      match->args = configured->args;
      match->args_are_orvane_defaults = false;
    }
    out.default_name = match->label;
  } else {
    // Without a match the configured shell is put first in the list, suffixed " (Configured)" when
    // its basename already labels a detected row; an unconfigured login shell that was not
    // detected still names the default but gets no row.
    std::string name = basename(default_program);
    if (configured) {
      for (const DetectedShell& shell : out.shells) {
        if (shell.label == name) {
          name += " (Configured)";
          break;
        }
      }
      out.shells.insert(out.shells.begin(), DetectedShell{name, configured->program, configured->args, false, false});
    }
    out.default_name = std::move(name);
  }

  // Labels default to the program's basename and gain " (Custom)" until unique against the default
  // name and every row so far, so two custom "bash" entries beside a detected bash become "bash
  // (Custom)" and "bash (Custom) (Custom)".
  for (std::size_t i = 0; i < config.custom_shells.size(); ++i) {
    const config::CustomShell& custom = config.custom_shells[i];
    std::string program = trimmed(custom.program);
    if (program.empty()) {
      base::log::warn("orvane_core::core::shells", "custom_shells[{}] has no program; skipping it", i);
      continue;
    }
    std::string label = trimmed(custom.label);
    if (label.empty()) label = basename(program);
    auto taken = [&](const std::string& l) {
      if (l == out.default_name) return true;
      for (const DetectedShell& shell : out.shells) {
        if (shell.label == l) return true;
      }
      return false;
    };
    while (taken(label)) label += " (Custom)";
    out.shells.push_back(DetectedShell{std::move(label), std::move(program), custom.args, false, true});
  }
  return out;
}

// The config is reloaded from disk on each call and its load outcome dropped, so a missing or
// corrupt file yields defaults here.
ShellInventory inventory() { return inventory(config::Config::load_with_outcome().first, ShellSources::from_system()); }

}  // namespace orvane_core::core::shells
