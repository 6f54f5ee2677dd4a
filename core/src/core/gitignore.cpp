#include "orvane_core/core/gitignore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/path_key.h"

namespace orvane_core::core::gitignore {

namespace {

namespace unicode = base::unicode;

// Far past any real ignore file; a bound on what a hostile one can cost.
constexpr std::size_t GITIGNORE_LIMIT = std::size_t{64} << 20;

struct ClassResult {
  bool valid = false;
  bool matched = false;
  std::size_t end = 0;  // just past the closing bracket
};

constexpr bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_graph(char32_t c) { return c > ' ' && c < 0x7F; }

// The classes a bracket expression may name. They hold ASCII characters only,
// whatever the locale, and "space" lacks the vertical tab and the form feed:
// that is how git reads them.
struct CharClass {
  std::string_view name;
  bool (*holds)(char32_t);
};
constexpr CharClass CHAR_CLASSES[] = {
    {"alnum", [](char32_t c) { return ascii_upper(c) || ascii_lower(c) || ascii_digit(c); }},
    {"alpha", [](char32_t c) { return ascii_upper(c) || ascii_lower(c); }},
    {"blank", [](char32_t c) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](char32_t c) { return c < ' ' || c == 0x7F; }},
    {"digit", ascii_digit},
    {"graph", ascii_graph},
    {"lower", ascii_lower},
    {"print", [](char32_t c) { return c == ' ' || ascii_graph(c); }},
    {"punct", [](char32_t c) { return ascii_graph(c) && !ascii_upper(c) && !ascii_lower(c) && !ascii_digit(c); }},
    {"space", [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }},
    {"upper", ascii_upper},
    {"xdigit", [](char32_t c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }},
};

const CharClass* char_class(std::string_view name) {
  for (const CharClass& cls : CHAR_CLASSES) {
    if (cls.name == name) return &cls;
  }
  return nullptr;
}

// One code point of the glob at `i`, an escaped one included; its length.
char32_t glob_char(std::string_view glob, std::size_t& i) {
  if (glob[i] == '\\') ++i;
  unicode::Decoded d = unicode::decode(glob, i);
  i += d.length;
  return d.code_point;
}

// The bracket expression that starts at `open` ("["), tested against `c`.
// Not valid when it is never closed or names an unknown class: such a
// pattern matches nothing.
ClassResult bracket(std::string_view glob, std::size_t open, char32_t c) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  for (;;) {
    if (i >= glob.size()) return {};
    if (glob[i] == ']' && !first) break;
    first = false;
    // "[:" opens a class only when the next "]" follows a second colon;
    // otherwise the "[" stands for itself. A class is never an end of a range.
    if (glob[i] == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
      const std::size_t close = glob.find(']', i + 2);
      if (close != std::string_view::npos && close > i + 2 && glob[close - 1] == ':') {
        const CharClass* cls = char_class(glob.substr(i + 2, close - i - 3));
        if (!cls) return {};
        if (cls->holds(c)) matched = true;
        i = close + 1;
        continue;
      }
    }
    if (glob[i] == '\\' && i + 1 >= glob.size()) return {};
    const char32_t low = glob_char(glob, i);
    char32_t high = low;
    if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
      ++i;
      if (glob[i] == '\\' && i + 1 >= glob.size()) return {};
      high = glob_char(glob, i);
    }
    // A reversed range holds its first character alone.
    if (c == low || (low <= c && c <= high)) matched = true;
  }
  return {true, matched != negated, i + 1};
}

// A double star counts as such only as a whole component of the glob.
bool whole_component_stars(std::string_view glob, std::size_t star) {
  const bool starts = star == 0 || glob[star - 1] == '/';
  const bool ends = star + 2 == glob.size() || glob[star + 2] == '/';
  return starts && ends;
}

bool match_from(std::string_view glob, std::size_t g, std::string_view path, std::size_t p) {
  while (g < glob.size()) {
    const char gc = glob[g];
    if (gc == '*') {
      if (g + 1 < glob.size() && glob[g + 1] == '*' && whole_component_stars(glob, g)) {
        if (g + 2 == glob.size()) return true;  // "**" at the end: everything below
        // "**/": any number of leading directories, none included.
        const std::size_t rest = g + 3;
        for (std::size_t q = p; q <= path.size(); ++q) {
          if ((q == p || path[q - 1] == '/') && match_from(glob, rest, path, q)) return true;
        }
        return false;
      }
      std::size_t next = g + 1;
      while (next < glob.size() && glob[next] == '*') ++next;
      for (std::size_t q = p;; ++q) {
        if (match_from(glob, next, path, q)) return true;
        if (q >= path.size() || path[q] == '/') return false;
      }
    }
    if (p >= path.size()) return false;
    if (gc == '?' || gc == '[') {
      if (path[p] == '/') return false;
      const unicode::Decoded d = unicode::decode(path, p);
      if (gc == '[') {
        const ClassResult r = bracket(glob, g, d.code_point);
        if (!r.valid || !r.matched) return false;
        g = r.end;
      } else {
        ++g;
      }
      p += d.length;
      continue;
    }
    std::size_t at = g;
    if (gc == '\\') ++at;
    if (at >= glob.size() || glob[at] != path[p]) return false;
    g = at + 1;
    ++p;
  }
  return p == path.size();
}

bool valid_glob(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size();) {
    if (glob[i] == '\\') {
      if (i + 1 >= glob.size()) return false;
      i += 2;
    } else if (glob[i] == '[') {
      const ClassResult r = bracket(glob, i, 0);
      if (!r.valid) return false;
      i = r.end;
    } else {
      ++i;
    }
  }
  return true;
}

bool plain(std::string_view text) { return text.find_first_of("*?[\\") == std::string_view::npos; }

void classify(Matcher::Pattern& pattern) {
  using Shape = Matcher::Pattern::Shape;
  const std::string_view glob = pattern.glob;
  if (plain(glob)) {
    pattern.shape = Shape::Literal;
    pattern.literal = glob;
  } else if (glob.size() > 1 && glob.front() == '*' && plain(glob.substr(1))) {
    pattern.shape = Shape::AnySuffix;
    pattern.literal = glob.substr(1);
  } else if (glob.size() > 1 && glob.back() == '*' && plain(glob.substr(0, glob.size() - 1))) {
    pattern.shape = Shape::AnyPrefix;
    pattern.literal = glob.substr(0, glob.size() - 1);
  }
}

bool pattern_matches(const Matcher::Pattern& pattern, std::string_view target) {
  using Shape = Matcher::Pattern::Shape;
  const std::string_view lit = pattern.literal;
  switch (pattern.shape) {
    case Shape::Literal: return target == lit;
    // A star stands for no "/".
    case Shape::AnySuffix:
      return target.size() >= lit.size() && target.substr(target.size() - lit.size()) == lit &&
             target.substr(0, target.size() - lit.size()).find('/') == std::string_view::npos;
    case Shape::AnyPrefix:
      return target.substr(0, lit.size()) == lit && target.find('/', lit.size()) == std::string_view::npos;
    case Shape::Glob: break;
  }
  return match_from(pattern.glob, 0, target, 0);
}

// Whether the line's last character is escaped. Escapes pair off from the
// start of the line, so only the run of backslashes just before it counts:
// an odd run escapes it, an even one is that many escaped backslashes.
bool last_escaped(std::string_view line) {
  std::size_t run = 0;
  while (run + 1 < line.size() && line[line.size() - 2 - run] == '\\') ++run;
  return run % 2 == 1;
}

std::string_view last_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only a regular file counts; one that cannot be read whole gives an empty
// matcher, cached all the same.
std::shared_ptr<const Matcher> load(const std::string& dir) {
  struct stat st {};
  const std::string file = join_key(dir, ".gitignore");
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto contents = base::read_regular_file(file, GITIGNORE_LIMIT);
  if (!contents) return std::make_shared<const Matcher>();
  return std::make_shared<const Matcher>(Matcher::from_bytes(contents->bytes));
}

}  // namespace

bool glob_matches(std::string_view glob, std::string_view path) { return match_from(glob, 0, path, 0); }

bool Matcher::add_line(std::string_view line) {
  if (line.empty() || line.front() == '#') return false;
  // Trailing blanks do not count unless escaped.
  while (!line.empty() && line.back() == ' ' && !last_escaped(line)) line.remove_suffix(1);
  Pattern pattern;
  if (!line.empty() && line.front() == '!') {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/' && !last_escaped(line)) {
    pattern.dir_only = true;
    line.remove_suffix(1);
  }
  pattern.anchored = line.find('/') != std::string_view::npos;
  if (!line.empty() && line.front() == '/') line.remove_prefix(1);
  if (line.empty() || !valid_glob(line)) return false;
  pattern.glob = std::string(line);
  classify(pattern);
  patterns_.push_back(std::move(pattern));
  return true;
}

Match Matcher::matched(std::string_view relative, bool is_dir) const {
  const std::string_view name = last_name(relative);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (pattern_matches(*it, it->anchored ? relative : name)) {
      return it->negated ? Match::Whitelist : Match::Ignore;
    }
  }
  return Match::None;
}

Matcher Matcher::from_bytes(std::string_view bytes) {
  Matcher matcher;
  bool first = true;
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    std::string_view line = bytes.substr(0, feed);
    bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      while (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      first = false;
    }
    if (!unicode::is_valid_utf8(line)) break;
    matcher.add_line(line);
  }
  return matcher;
}

GitignoreChain::DirRules GitignoreChain::rules_for(const std::filesystem::path& dir,
                                                   const std::filesystem::path& root) {
  DirRules rules;
  rules.dir = path_key(dir.native());
  const std::string root_key = path_key(root.native());
  if (!key_starts_with(rules.dir, root_key)) {
    rules.outside = true;
    return rules;
  }
  std::vector<std::string> dirs;
  for (std::optional<std::string> d = rules.dir; d && key_starts_with(*d, root_key); d = parent_key(*d)) {
    dirs.push_back(*d);
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    auto found = cache_.find(*it);
    if (found == cache_.end()) found = cache_.emplace(*it, load(*it)).first;
    if (!found->second) continue;
    const std::size_t below = it->empty() ? 0 : it->back() == '/' ? it->size() : it->size() + 1;
    rules.levels.push_back({below, found->second});
  }
  return rules;
}

bool GitignoreChain::judge(const DirRules& rules, std::string_view name, bool is_dir) {
  if (rules.outside || rules.levels.empty()) return false;
  const std::string target = join_key(rules.dir, name);
  bool ignored = false;
  for (const DirRules::Level& level : rules.levels) {
    switch (level.matcher->matched(std::string_view(target).substr(level.below), is_dir)) {
      case Match::Ignore: ignored = true; break;
      case Match::Whitelist: ignored = false; break;
      case Match::None: break;
    }
  }
  return ignored;
}

bool GitignoreChain::is_ignored(const std::filesystem::path& path, bool is_dir, const std::filesystem::path& root) {
  const std::string target = path_key(path.native());
  const std::optional<std::string> dir = parent_key(target);
  if (!dir) return false;
  return judge(rules_for(*dir, root), key_name(target), is_dir);
}

}  // namespace orvane_core::core::gitignore
