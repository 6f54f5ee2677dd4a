#pragma once
// Machine links, from the file "links" of the configuration directory: one
// link a line, "KEY DIR [KIND] [down]". KEY is the link's name as the server
// reports it (a host, "user@host:port", or a "|" chain of hops); DIR is the
// configuration directory of the stand-in instance that the link reaches
// ("-" for none); KIND defaults to "ssh"; "down" marks a link that is not
// connected.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct Link {
  std::string key;
  std::filesystem::path dir;
  std::string kind = "ssh";
  bool connected = true;
};

// Bytes a link has carried since the server started: rx from the far side,
// tx towards it.
struct LinkCounters {
  std::atomic<std::uint64_t> rx{0}, tx{0};
};

class LinkTraffic {
 public:
  // The counters of the link with this key, made on first use; they live as
  // long as this table.
  LinkCounters& of(const std::string& key);

 private:
  std::mutex lock_;
  std::map<std::string, LinkCounters> by_key_;
};

// In the file's order; none without the file.
std::vector<Link> read_links(const std::filesystem::path& config_dir);

// The first link that reaches `host`: its key is the host, or the host part of
// the key's first hop is.
const Link* find_link(const std::vector<Link>& links, const std::string& host);

}  // namespace standin
