/*
 * Carries out the local host's file operations directly with POSIX calls: listing, stat, bounded
 * reads, writes, creation, rename and recursive removal, plus a case-insensitive name search and
 * calls passed on to git and the shell inventory. Each method that takes a path rejects embedded
 * NULs with check_path before touching the system. list is the shared core. It reads a directory,
 * settles each entry's type, marks gitignored entries while holding the SharedGitignore mutex, and
 * sorts the result; read_dir and search are both built on it. watch hands the same gitignore state
 * to open_watch, so changes the watcher sees can clear the cached rules that list uses.
 */
#include "orvane_core/host/local.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include <fmt/format.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::host::local {

namespace {

using base::ErrorKind;
using std::filesystem::path;
namespace unicode = base::unicode;

// A NUL would cut the C string short and act on another file.
base::Status check_path(const path& p) {
  if (p.native().find('\0') != std::string::npos) {
    return base::fail(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
  }
  return {};
}

// A character counts as cased if it is an uppercase, lowercase or titlecase letter, or if either
// lowercasing or uppercasing changes it.
bool is_cased(char32_t c) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT ||
         utf8proc_tolower(static_cast<utf8proc_int32_t>(c)) != static_cast<utf8proc_int32_t>(c) ||
         utf8proc_toupper(static_cast<utf8proc_int32_t>(c)) != static_cast<utf8proc_int32_t>(c);
}

// ends_word skips these characters when it looks for neighbours: nonspacing and enclosing marks,
// format characters, modifier letters, modifier symbols, and the five listed punctuation
// characters.
bool is_case_ignorable(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: return c == U'\'' || c == U'.' || c == U':' || c == U'\u00B7' || c == U'\u2019';
  }
}

// Capital sigma ends a word when a cased letter comes before it and none
// after it (case-ignorable characters between are looked through).
bool ends_word(const std::vector<char32_t>& text, std::size_t at) {
  bool before = false;
  // Walks left from at-1 down to index 0; the `i-- > 0` form stops at zero without the unsigned
  // index wrapping. For "ΑΣ" with at=1, index 0 holds Α, which is cased, so before becomes true.
  for (std::size_t i = at; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    before = is_cased(text[i]);
    break;
  }
  if (!before) return false;
  // If the end of the text comes, or only ignorable characters follow, the word ends. So "ΑΣ"
  // takes the final form ς, while in "ΑΣΑ" the following Α is cased and the sigma stays σ.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  return true;
}

Meta meta_from(const struct stat& st, bool is_symlink) {
  Meta meta;
  meta.is_dir = S_ISDIR(st.st_mode);
  meta.is_symlink = is_symlink;
  meta.len = static_cast<std::uint64_t>(st.st_size);
  // The entry is read-only only when none of the owner, group or other write bits is set.
  meta.readonly = (st.st_mode & 0222) == 0;
  // The system already floors the seconds and keeps the nanoseconds
  // non-negative, which is this record's form.
  if (st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec <= 999'999'999) {
    meta.mtime = MTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  }
  return meta;
}

// Removes the entry `name` under `parent`; a directory with its contents.
// Opened without following links, so a link swapped in meanwhile is only
// unlinked and nothing outside the tree is touched.
base::Status remove_tree(int parent, const char* name) {
  // Combining O_DIRECTORY with O_NOFOLLOW makes a symlink fail with ELOOP and any other
  // non-directory fail with ENOTDIR. Both cases are then unlinked as single entries.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(parent, name, 0) != 0) return base::fail_last_os();
      return {};
    }
    return base::fail_last_os();
  }
  // On success fdopendir takes over fd and closedir closes it later, so fd is closed by hand only
  // when fdopendir fails.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    base::Error error = base::Error::last_os();
    ::close(fd);
    return base::fail(std::move(error));
  }
  base::Status status;
  // readdir returns null both at the end of the stream and on an error. errno is therefore cleared
  // before each call, and a nonzero value after the loop marks an error.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    // An entry of unknown type goes through remove_tree, whose openat separates directories from
    // everything else.
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      status = remove_tree(::dirfd(dir), entry->d_name);
    } else if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
      status = base::fail_last_os();
    }
    // The first failure stops the walk. The directory then keeps its remaining contents and is not
    // removed.
    if (!status) break;
    errno = 0;
  }
  if (status && errno != 0) status = base::fail_last_os();
  ::closedir(dir);
  if (!status) return status;
  // The directory is removed only after all its contents are gone, since AT_REMOVEDIR needs it to
  // be empty.
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return base::fail_last_os();
  return {};
}

// Creates p and any missing parents. An existing path counts as success only if it is a directory.
// ENOENT means a parent is missing, so trailing slashes are stripped, the path is cut at its last
// slash, the parent is built recursively, and mkdir is tried again. For "/a/b/c/" with only /a
// present, the parent "/a/b" is made first and then "/a/b/c/".
base::Status make_dirs(const std::string& p) {
  if (::mkdir(p.c_str(), 0777) == 0) return {};
  const int err = errno;
  if (err == EEXIST) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::fail_os(err);
  }
  if (err != ENOENT) return base::fail_os(err);
  std::string parent = p;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  // With no slash, or only the leading root slash, there is no parent left to create, so the first
  // ENOENT is returned.
  if (slash == std::string::npos || slash == 0) return base::fail_os(err);
  ORVANE_TRY(make_dirs(parent.substr(0, slash)));
  if (::mkdir(p.c_str(), 0777) == 0) return {};
  // EEXIST on the retry is still success if some other process made the directory in between.
  if (errno == EEXIST) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::fail_os(EEXIST);
  }
  return base::fail_last_os();
}

}  // namespace

// Lowercases text for comparison. Pure ASCII maps A–Z byte by byte. Any other text is decoded to
// code points and lowercased one at a time, except that İ expands to two characters and Σ becomes
// ς or σ depending on its place in the word. "ΟΔΟΣ" becomes "οδος" ending in ς, while a lone "Σ"
// becomes "σ".
std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    chars.push_back(d.code_point);
    i += d.length;
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\u0130') {
      // Capital I with dot above lowers to two characters.
      out += "i\u0307";
    } else if (c == U'\u03A3') {
      out += ends_word(chars, i) ? "\u03C2" : "\u03C3";
    } else {
      unicode::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

void sort_entries(std::vector<ListedEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  // Each name is lowercased once here instead of on every comparison.
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(lowercase(entries[i].first.name), i);
  // Directories come before everything else, then entries follow byte order of their lowercased
  // names. The sort is stable, so names that lowercase the same keep their readdir order. With dir
  // "b", file "A" and dir "a" the result is a, b, A.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool a_dir = entries[a.second].first.is_dir;
    const bool b_dir = entries[b.second].first.is_dir;
    if (a_dir != b_dir) return a_dir;
    return a.first < b.first;
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(entries.size());
  // Entries are moved out by their original index into the new order.
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

std::shared_ptr<const LocalHost> LocalHost::create() { return create(HostEnv::from_process()); }

std::shared_ptr<const LocalHost> LocalHost::create(HostEnv env) {
  return std::make_shared<const LocalHost>(std::move(env));
}

LocalHost::LocalHost(HostEnv env) : env_(std::move(env)), gitignore_(std::make_shared<SharedGitignore>()) {}

// An absolute part replaces base. Otherwise one slash is added unless base is empty or already
// ends with one. So join("/x", "y") is "/x/y", join("/x/", "/y") is "/y", and join("", "y") is
// "y".
path LocalHost::join(const path& base, const path& part) const {
  const std::string& b = base.native();
  const std::string& p = part.native();
  if (!p.empty() && p.front() == '/') return part;
  std::string out = b;
  if (!out.empty() && out.back() != '/') out += '/';
  out += p;
  return path(std::move(out));
}

// Only a leading slash makes a path absolute; an empty path counts as relative.
bool LocalHost::is_absolute(const path& p) const { return !p.native().empty() && p.native().front() == '/'; }

base::Result<std::vector<ListedEntry>> LocalHost::list(SharedGitignore& gitignore, const path& dir,
                                                       const std::optional<path>& root) {
  ORVANE_TRY(check_path(dir));
  auto fd = base::open_fd(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return base::fail(std::move(fd).error());
  DIR* stream = ::fdopendir(fd->get());
  if (!stream) return base::fail_last_os();
  // Released only after fdopendir has taken the descriptor, so closedir alone closes it. If
  // fdopendir fails, fd still owns the descriptor and closes it.
  fd->release();
  std::vector<ListedEntry> entries;
  const std::string& dir_text = dir.native();
  // A slash is inserted only when dir does not already end with one, which avoids "//" in the full
  // paths.
  const bool needs_slash = !dir_text.empty() && dir_text.back() != '/';
  while (dirent* d = ::readdir(stream)) {
    const std::string_view raw = d->d_name;
    if (raw == "." || raw == "..") continue;
    std::string full = dir_text;
    if (needs_slash) full += '/';
    full += raw;
    Entry entry;
    // The displayed name is converted lossily to UTF-8, while `full` keeps the raw bytes, so the
    // path still opens the real file.
    entry.name = unicode::to_utf8_lossy(raw);
    unsigned char type = d->d_type;
    // Some file systems report no type. lstat settles it, and if lstat fails the entry stays
    // neither a directory nor a link.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0) {
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
    }
    if (type == DT_DIR) {
      entry.is_dir = true;
    } else if (type == DT_LNK) {
      // A link to a directory is marked as a directory by following it with stat; a dangling link
      // is not a directory.
      entry.is_symlink = true;
      struct stat st {};
      entry.is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.emplace_back(std::move(entry), std::move(full));
  }
  ::closedir(stream);

  {
    // The watch thread clears this chain under the same mutex, so rule lookups and judgments
    // happen while holding it.
    std::lock_guard lock(gitignore.mutex);
    std::optional<core::gitignore::GitignoreChain::DirRules> rules;
    // Without a root no rules apply, and only ".git" is marked ignored.
    if (root) rules = gitignore.chain.rules_for(dir, *root);
    for (auto& [entry, full] : entries) {
      if (entry.name == ".git") {
        entry.ignored = true;
      } else if (rules) {
        const std::string& text = full;
        // The last component of the raw full path is judged, not the lossy display name, so the
        // gitignore matching sees the actual bytes.
        entry.ignored = gitignore.chain.judge(*rules, std::string_view(text).substr(text.rfind('/') + 1), entry.is_dir);
      }
    }
  }
  sort_entries(entries);
  return entries;
}

base::Result<std::vector<Entry>> LocalHost::read_dir(const path& dir, const std::optional<path>& root) const {
  auto listed = list(*gitignore_, dir, root);
  if (!listed) return base::fail(std::move(listed).error());
  std::vector<Entry> entries;
  entries.reserve(listed->size());
  for (auto& pair : *listed) entries.push_back(std::move(pair.first));
  return entries;
}

base::Result<Meta> LocalHost::stat(const path& p) const {
  ORVANE_TRY(check_path(p));
  struct stat st {};
  // lstat runs first to learn whether p is a link. stat then follows it, so the metadata describes
  // the target while is_symlink still reports the link. A dangling link fails here.
  if (::lstat(p.c_str(), &st) != 0) return base::fail_last_os();
  const bool is_symlink = S_ISLNK(st.st_mode);
  if (is_symlink && ::stat(p.c_str(), &st) != 0) return base::fail_last_os();
  return meta_from(st, is_symlink);
}

// Any stat failure counts as not existing, including a dangling link.
bool LocalHost::exists(const path& p) const { return stat(p).has_value(); }

base::Result<std::string> LocalHost::read_file(const path& p, std::uint64_t max_bytes) const {
  ORVANE_TRY(check_path(p));
  // Not blocking at open (a FIFO), no terminal taken over (a device); what
  // is judged is what was opened, not what the path names a moment later.
  auto fd = base::open_fd(p, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return base::fail(std::move(fd).error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return base::fail_last_os();
  const std::string shown = base::display_path(p);
  if (S_ISDIR(st.st_mode)) return base::fail(ErrorKind::IsADirectory, fmt::format("{} is a directory", shown));
  const auto too_large = [&](std::uint64_t size) {
    return base::fail(ErrorKind::FileTooLarge,
                      fmt::format("{} is {} bytes, over the {} limit", shown, size, max_bytes));
  };
  // The size from fstat rejects ordinary oversized files before any reading starts.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(static_cast<std::uint64_t>(st.st_size));

  // Read at most one byte past the limit: a file that grew, a device or a
  // pipe cannot make the read go on without end.
  const std::uint64_t cap = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, cap - bytes.size()));
    const ssize_t got = ::read(fd->get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a pipe with nothing more to give now
      return base::fail_last_os();
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  // This catches what fstat missed, such as a file that grew, or pipes and devices that report a
  // size of zero.
  if (bytes.size() > max_bytes) return too_large(bytes.size());
  return bytes;
}

base::Result<path> LocalHost::canonicalize(const path& p) const {
  ORVANE_TRY(check_path(p));
  char* resolved = ::realpath(p.c_str(), nullptr);
  // realpath with a null buffer allocates the result, which is copied into out and then freed.
  if (!resolved) return base::fail_last_os();
  path out(resolved);
  ::free(resolved);
  return out;
}

// Walks each root breadth first, listing directories with list and collecting entries whose
// lowercased name contains the lowercased query. An empty query matches every entry. The limit and
// max_dirs count across all roots. Hidden entries (gitignored or starting with '.') are neither
// matched nor descended unless show_hidden is set.
std::vector<SearchHit> LocalHost::search(const std::vector<path>& roots, std::string_view query, std::uint64_t limit,
                                         std::uint64_t max_dirs, bool show_hidden) const {
  const std::string q = lowercase(query);
  std::vector<SearchHit> hits;
  std::uint64_t visited = 0;
  for (const path& root : roots) {
    std::deque<std::string> queue{root.native()};
    while (!queue.empty()) {
      if (hits.size() >= limit || visited >= max_dirs) return hits;
      const path dir(std::move(queue.front()));
      queue.pop_front();
      auto listed = list(*gitignore_, dir, root);
      ++visited;
      if (!listed) continue;
      for (auto& [entry, full] : *listed) {
        if (!show_hidden && (entry.ignored || (!entry.name.empty() && entry.name.front() == '.'))) continue;
        // Directories are queued whether or not their name matches. Links to directories count as
        // directories here, and max_dirs bounds how far the walk goes.
        if (entry.is_dir) queue.push_back(full);
        if (lowercase(entry.name).find(q) != std::string::npos) {
          hits.push_back(SearchHit{entry.name, path(full), entry.is_dir, entry.ignored});
          // This leaves only the entry loop; the check at the top of the outer loop then returns
          // the hits.
          if (hits.size() >= limit) break;
        }
      }
    }
  }
  return hits;
}

base::Result<Meta> LocalHost::write_file(const path& p, std::string_view content) const {
  ORVANE_TRY(check_path(p));
  {
    // Truncated in place: the file keeps its inode, its links and its mode.
    auto fd = base::open_fd(p, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return base::fail(std::move(fd).error());
    // The descriptor goes out of scope with this block before the stat below, so the returned Meta
    // is taken after the write.
    ORVANE_TRY(base::write_all(fd->get(), content));
  }
  // Returns the metadata after the write, using stat, which follows links.
  return stat(p);
}

base::Status LocalHost::create_file_new(const path& p) const {
  ORVANE_TRY(check_path(p));
  // O_EXCL makes the call fail if anything already exists at p, including a dangling link. The
  // opened descriptor is not kept.
  auto fd = base::open_fd(p, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (!fd) return base::fail(std::move(fd).error());
  return {};
}

base::Status LocalHost::create_dir(const path& p, bool recursive) const {
  ORVANE_TRY(check_path(p));
  if (recursive) return make_dirs(p.native());
  // Without recursive, the parent must already exist, and an existing p fails.
  if (::mkdir(p.c_str(), 0777) != 0) return base::fail_last_os();
  return {};
}

base::Status LocalHost::rename(const path& from, const path& to) const {
  ORVANE_TRY(check_path(from));
  ORVANE_TRY(check_path(to));
  const auto exists_error = [&] {
    return base::fail(ErrorKind::AlreadyExists, fmt::format("{} already exists", base::display_path(to)));
  };
  // One step, so nothing created at the target meanwhile can be replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return exists_error();
  // EINVAL or ENOSYS means the flag is not supported there, so the code falls back. Any other
  // error is returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return base::fail_last_os();
  // File systems that cannot refuse a replacement themselves.
  struct stat st {};
  // lstat is used so that even a dangling link at the target counts as existing.
  if (::lstat(to.c_str(), &st) == 0) return exists_error();
  if (::rename(from.c_str(), to.c_str()) != 0) return base::fail_last_os();
  return {};
}

base::Status LocalHost::remove(const path& p, bool recursive) const {
  ORVANE_TRY(check_path(p));
  struct stat st {};
  // lstat is used so that a link to a directory is unlinked itself and its target is left alone.
  if (::lstat(p.c_str(), &st) != 0) return base::fail_last_os();
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) != 0) return base::fail_last_os();
    return {};
  }
  // AT_FDCWD makes a relative p resolve against the working directory, as the other calls here do.
  if (recursive) return remove_tree(AT_FDCWD, p.c_str());
  // A non-recursive removal of a directory works only if the directory is empty.
  if (::rmdir(p.c_str()) != 0) return base::fail_last_os();
  return {};
}

std::optional<path> LocalHost::repo_root(const path& p) const { return core::git::repo_root(p); }

base::Result<Output> LocalHost::git(const path& cwd, const std::vector<std::string>& args) const {
  return core::git::git_output_with_env(cwd, args, core::git::quiet_env(env_.git), env_.git);
}

base::Result<Output> LocalHost::git_with_deadline(const path& cwd, const std::vector<std::string>& args,
                                                  std::chrono::milliseconds limit) const {
  core::git::RunLimits limits;
  // The same call as git, with the limit placed in RunLimits as a deadline.
  limits.deadline = limit;
  return core::git::git_output_with_env(cwd, args, core::git::quiet_env(env_.git), env_.git, limits);
}

base::Result<std::optional<std::int32_t>> LocalHost::git_lines(const path& cwd, const std::vector<std::string>& args,
                                                               const LineSink& sink) const {
  return core::git::git_lines(cwd, args, sink, env_.git);
}

core::shells::ShellInventory LocalHost::shells() const { return core::shells::inventory(); }

base::Result<std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>> LocalHost::watch(
    const std::vector<path>& dirs) const {
  // Every directory is checked before any watch is opened. The shared gitignore_ state is passed
  // along so the watcher's clears reach later list calls.
  for (const path& dir : dirs) ORVANE_TRY(check_path(dir));
  return open_watch(gitignore_, dirs);
}

}  // namespace orvane_core::host::local
