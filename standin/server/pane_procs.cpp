/*
 * Builds a pane's process report from /proc. The stat of every process is read once, and the tree
 * under the root pid is walked depth first. Each member's descriptors are then matched by socket
 * inode against the listening TCP sockets of /proc/net/tcp and tcp6. The root's terminal group
 * decides whether its shell sits at a prompt. A process whose stat cannot be read is simply left
 * out.
 */
#include "pane_procs.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

namespace protocol = orvane_core::daemon::protocol;

namespace {

struct Stat {
  pid_t pid = 0;
  std::string comm;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  pid_t tpgid = 0;
};

bool read_stat(pid_t pid, Stat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may hold spaces and parentheses: it ends at the last ')'.
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  out.pid = pid;
  out.comm = line.substr(open + 1, close - open - 1);
  // close + 2 skips ") " to reach the state field; "42 (a b) S 1 42 …" gives comm "a b", state S
  // and ppid 1.
  std::istringstream rest(line.substr(close + 2));
  char state;
  int session, tty;
  // session and tty are read only to step over them to tpgid.
  rest >> state >> out.ppid >> out.pgrp >> session >> tty >> out.tpgid;
  // Any field that failed to parse makes the whole entry fail.
  return static_cast<bool>(rest);
}

std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  // statm's second field counts pages: 300 resident pages of 4096 bytes give 1,228,800 bytes. An
  // unreadable file gives 0.
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::vector<Stat> all_processes() {
  std::vector<Stat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Only all-digit entries are processes; names such as "self" stop strtol early and are
    // skipped.
    if (*end != '\0' || pid <= 0) continue;
    Stat s;
    if (read_stat(static_cast<pid_t>(pid), s)) out.push_back(s);
  }
  ::closedir(dir);
  return out;
}

struct Listening {
  std::uint16_t port = 0;
  std::string addr;
};

// Listening TCP sockets by inode.
std::map<std::string, Listening> listening_sockets() {
  std::map<std::string, Listening> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // 0A is the listening state in the kernel's table; connection rows are skipped.
      if (state != "0A") continue;
      auto colon = local.find(':');
      std::string hex = local.substr(0, colon);
      Listening l;
      // local reads "ADDR:PORT" in hex, so a port of "1F90" is 8080.
      l.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
      // Each 32-bit word of the address is printed in host byte order.
      unsigned char bytes[16] = {};
      // An IPv4 address is 8 hex digits (one word), an IPv6 address 32 (four words).
      for (std::size_t word = 0; word * 8 < hex.size() && word < 4; ++word) {
        auto value = static_cast<std::uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
        std::memcpy(bytes + word * 4, &value, 4);
      }
      char text[INET6_ADDRSTRLEN] = {};
      ::inet_ntop(hex.size() == 8 ? AF_INET : AF_INET6, bytes, text, sizeof text);
      l.addr = text;
      // Keyed by inode, so a descriptor link "socket:[N]" can look its socket up.
      out[inode] = l;
    }
  }
  return out;
}

}  // namespace

protocol::PaneProcs read_pane_procs(pid_t root) {
  protocol::PaneProcs result;
  // Stays Ok unless some process's fd directory cannot be opened.
  result.probe.state = protocol::PortProbe::Ok{};
  std::vector<Stat> processes = all_processes();
  std::multimap<pid_t, const Stat*> children;
  const Stat* root_stat = nullptr;
  for (const Stat& s : processes) {
    children.emplace(s.ppid, &s);
    if (s.pid == root) root_stat = &s;
  }
  // A root pid that is no longer present gives an empty report.
  if (!root_stat) return result;

  std::vector<std::pair<const Stat*, int>> stack{{root_stat, 0}};
  while (!stack.empty()) {
    auto [s, depth] = stack.back();
    stack.pop_back();
    result.procs.push_back(protocol::ProcEntry{static_cast<std::uint32_t>(s->pid), s->comm,
                                               static_cast<std::uint8_t>(depth > 255 ? 255 : depth),
                                               s->pgrp == root_stat->tpgid, resident_bytes(s->pid)});
    auto [first, last] = children.equal_range(s->pid);
    std::vector<const Stat*> kids;
    for (auto it = first; it != last; ++it) kids.push_back(it->second);
    // Children are pushed in reverse, so siblings pop in the order /proc listed them and the list
    // reads as a pre-order tree.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }

  std::map<std::string, Listening> sockets = listening_sockets();
  for (const protocol::ProcEntry& proc : result.procs) {
    std::string fd_dir = "/proc/" + std::to_string(proc.pid) + "/fd";
    DIR* dir = ::opendir(fd_dir.c_str());
    if (!dir) {
      // The walk goes on; the other processes still contribute ports.
      result.probe.state = protocol::PortProbe::Restricted{};
      continue;
    }
    while (dirent* entry = ::readdir(dir)) {
      char target[128] = {};
      std::string link = fd_dir + "/" + entry->d_name;
      // readlink does not terminate its text; the size leaves the zeroed last byte, and n bounds
      // the view.
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string_view text(target, static_cast<std::size_t>(n));
      if (!text.starts_with("socket:[")) continue;
      // "socket:[12345]" loses its 8-character prefix and its closing bracket, giving "12345".
      std::string inode(text.substr(8, text.size() - 9));
      auto it = sockets.find(inode);
      if (it == sockets.end()) continue;
      // A socket held by several processes, or by several descriptors, is listed once per holder.
      result.ports.push_back(protocol::PortEntry{it->second.port, proc.pid, proc.name, it->second.addr});
    }
    ::closedir(dir);
  }
  // The shell is at its prompt while its own group holds the terminal: a
  // command it runs gets a group of its own and takes the terminal over.
  std::optional<bool> at_prompt;
  // A tpgid of 0 or less means no terminal group is known, and at_prompt then stays unset.
  if (root_stat->tpgid > 0) at_prompt = root_stat->tpgid == root_stat->pgrp;
  result.context = protocol::PaneContext{std::nullopt, true, at_prompt, false};
  return result;
}

}  // namespace standin
