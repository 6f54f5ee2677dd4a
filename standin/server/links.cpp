/*
 * Parses the links file into Link records and matches hosts against their keys; LinkTraffic hands
 * out per-key counters under a mutex.
 */
#include "links.h"

#include <fstream>
#include <sstream>

namespace standin {
namespace {

// "user@host:port|..." gives "host"; a first hop without "@" gives nothing.
std::string first_hop_host(const std::string& key) {
  // For example, "u@h:22|v@g" gives the hop "u@h:22", the rest after "@" is "h:22", and the host
  // is "h".
  std::string hop = key.substr(0, key.find('|'));
  auto at = hop.find('@');
  if (at == std::string::npos) return {};
  std::string rest = hop.substr(at + 1);
  rest = rest.substr(0, rest.find('@'));
  return rest.substr(0, rest.find(':'));
}

}  // namespace

std::vector<Link> read_links(const std::filesystem::path& config_dir) {
  std::vector<Link> links;
  std::ifstream in(config_dir / "links");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Link link;
    std::string dir, word;
    // Lines with fewer than two words, or whose key starts with "#", are skipped.
    if (!(words >> link.key >> dir) || link.key[0] == '#') continue;
    if (dir != "-") link.dir = dir;
    while (words >> word) {
      // Any other trailing word is taken as the kind, and the last such word wins.
      if (word == "down") link.connected = false;
      else link.kind = word;
    }
    links.push_back(std::move(link));
  }
  return links;
}

LinkCounters& LinkTraffic::of(const std::string& key) {
  std::lock_guard guard(lock_);
  // The lock guards only the map lookup or insert; references to map nodes stay valid, and the
  // counters are atomic.
  return by_key_[key];
}

const Link* find_link(const std::vector<Link>& links, const std::string& host) {
  for (const Link& link : links) {
    // Links are checked in file order, each first by exact key and then by the host of its first
    // hop.
    if (link.key == host || (!host.empty() && first_hop_host(link.key) == host)) return &link;
  }
  return nullptr;
}

}  // namespace standin
