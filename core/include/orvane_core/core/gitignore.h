#pragma once
// Whether a path is excluded by the .gitignore files of the tree it is shown
// in: only the tree's root and the directories below it take part, never the
// repository's other sources of exclusions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane_core::core::gitignore {

enum class Match { None, Ignore, Whitelist };

// The patterns of one .gitignore file, relative to the directory holding it.
class Matcher {
 public:
  // Adds one line; false when it holds no pattern or not a valid one.
  bool add_line(std::string_view line);
  // `relative` is the path below the file's directory, "/"-separated.
  Match matched(std::string_view relative, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }

  // The lines of a .gitignore file's bytes: a BOM stripped from the first,
  // reading stops at the first line that is not UTF-8.
  static Matcher from_bytes(std::string_view bytes);

  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
    // Matched against the whole relative path rather than its last name.
    bool anchored = false;
    // Most lines are a plain name, "*.ext" or "name*": those are compared
    // without the general matcher.
    enum class Shape : std::uint8_t { Glob, Literal, AnySuffix, AnyPrefix } shape = Shape::Glob;
    std::string literal;
  };

 private:
  std::vector<Pattern> patterns_;
};

// The glob rules of gitignore(5) on one "/"-separated path.
bool glob_matches(std::string_view glob, std::string_view path);

// One compiled matcher per directory, kept until `clear`. Not locked: its
// owner's lock serialises every use.
class GitignoreChain {
 public:
  // The rules that judge the entries of one directory: the matchers of the
  // directories from the root down to it, outermost first.
  struct DirRules {
    std::string dir;       // as a path key
    bool outside = false;  // not under the root: nothing is ignored
    struct Level {
      std::size_t below;  // where a path below this level's directory starts
      std::shared_ptr<const Matcher> matcher;
    };
    std::vector<Level> levels;
  };

  bool is_ignored(const std::filesystem::path& path, bool is_dir, const std::filesystem::path& root);
  // The same answer for many entries of one directory, the chain walked once.
  DirRules rules_for(const std::filesystem::path& dir, const std::filesystem::path& root);
  static bool judge(const DirRules& rules, std::string_view name, bool is_dir);
  void clear() { cache_.clear(); }

 private:
  // Directories without a .gitignore are kept as null, so they are looked
  // at once.
  std::unordered_map<std::string, std::shared_ptr<const Matcher>> cache_;
};

}  // namespace orvane_core::core::gitignore
