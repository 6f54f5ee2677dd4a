// Name search and .gitignore judging over a generated tree of 100,000
// entries with nested .gitignore files, against find and git check-ignore
// over the same tree.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvane_core/base/process.h"
#include "orvane_core/host/local.h"

namespace {

namespace fs = std::filesystem;
using orvane_core::host::local::HostEnv;
using orvane_core::host::local::LocalHost;

struct Tree {
  fs::path root;
  std::vector<std::string> paths;  // every entry, relative to root
  // is_dir[i] says whether paths[i] is a directory; add pushes to both vectors together, so their
  // indices always line up.
  std::vector<bool> is_dir;
  // The list file is root plus ".paths", a sibling of the tree, so it is never one of the entries
  // being searched or judged.
  fs::path list_file;

  // Entries added: 10 dirN + 100 subN + 1,000 leaves + 1,000 × 96 files = 97,110. The .gitignore
  // files are written directly rather than through add, so they are not in paths.
  Tree() {
    char templ[] = "/tmp/orvane-host-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX of templ in place and returns templ, and that result is copied
    // into root.
    root = ::mkdtemp(templ);
    auto add = [&](const fs::path& relative, bool dir) {
      paths.push_back(relative.native());
      is_dir.push_back(dir);
      if (dir) fs::create_directory(root / relative);
      else std::ofstream(root / relative).put('x');
    };
    std::ofstream(root / ".gitignore") << "*.log\nbuild/\n";
    for (int a = 0; a < 10; ++a) {
      const fs::path da = "dir" + std::to_string(a);
      add(da, true);
      std::ofstream(root / da / ".gitignore") << "!keep_*.log\n*.tmp\n";
      for (int b = 0; b < 10; ++b) {
        const fs::path db = da / ("sub" + std::to_string(b));
        add(db, true);
        // b % 2 == 0 gives a .gitignore to sub0, sub2, sub4, sub6 and sub8, which makes 50 of
        // these files in all.
        if (b % 2 == 0) std::ofstream(root / db / ".gitignore") << "/file_1*\n**/deep/*.dat\n";
        for (int c = 0; c < 10; ++c) {
          // c == 0 names the first leaf "build", which the root .gitignore's build/ rule then
          // matches.
          const fs::path dc = db / (c == 0 ? "build" : "leaf" + std::to_string(c));
          add(dc, true);
          const char* ext[] = {".txt", ".log", ".tmp", ".dat"};
          // f % 7 == 0 picks the keep_ prefix (14 files per leaf) and ext[f % 4] cycles the
          // extension: f = 7 gives keep_file_7.dat, and f = 5 gives file_5.log.
          for (int f = 0; f < 96; ++f)
            add(dc / ((f % 7 == 0 ? "keep_file_" : "file_") + std::to_string(f) + ext[f % 4]), false);
        }
      }
    }
    list_file = root.native() + ".paths";
    std::ofstream list(list_file);
    for (const std::string& p : paths) list << p << '\n';
    // The tree is made a git repository so that git check-ignore can judge it, with
    // core.untrackedCache set to false.
    run("git init -q . && git config core.untrackedCache false");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove(list_file, ec);
  }
  // Runs script under /bin/sh -c with root as the working directory and waits for it to end; if
  // the spawn fails, this returns with no error.
  void run(const std::string& script) const {
    orvane_core::base::SpawnSpec setup;
    setup.program = "/bin/sh";
    setup.args = {"-c", script};
    setup.working_dir = root;
    auto child = orvane_core::base::spawn(setup);
    if (child) (void)child->wait();
  }
};

// The tree is built once, on first use, and shared by all four benchmarks; its destructor removes
// it when the program exits.
const Tree& tree() {
  static const Tree instance;
  return instance;
}

void BM_SearchLocalHost(benchmark::State& state) {
  const Tree& t = tree();
  auto host = LocalHost::create(HostEnv{});
  std::size_t hits = 0;
  for (auto _ : state) {
    // A cleared cache each time: every .gitignore is read again, as on a
    // first search.
    {
      // The cache's mutex is held only while the chain is cleared, not during the search.
      std::lock_guard lock(host->gitignore()->mutex);
      host->gitignore()->chain.clear();
    }
    // hits keeps only the last iteration's count, and that count becomes the reported counter.
    hits = host->search({t.root}, "file_7", UINT64_MAX, UINT64_MAX, true).size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchLocalHost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchFind(benchmark::State& state) {
  const Tree& t = tree();
  // Each iteration starts a new shell and a new find, so the measured time includes starting those
  // processes.
  for (auto _ : state) t.run("find . -iname '*file_7*' > /dev/null");
}
BENCHMARK(BM_SearchFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JudgeGitignoreChain(benchmark::State& state) {
  const Tree& t = tree();
  std::vector<fs::path> full;
  for (const std::string& p : t.paths) full.push_back(t.root / p);
  std::size_t ignored = 0;
  for (auto _ : state) {
    // A fresh chain in every iteration means every .gitignore is read again, which matches the
    // cleared cache in BM_SearchLocalHost.
    orvane_core::core::gitignore::GitignoreChain chain;
    ignored = 0;
    for (std::size_t i = 0; i < full.size(); ++i) ignored += chain.is_ignored(full[i], t.is_dir[i], t.root);
  }
  state.counters["ignored"] = static_cast<double>(ignored);
}
BENCHMARK(BM_JudgeGitignoreChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JudgeGitCheckIgnore(benchmark::State& state) {
  const Tree& t = tree();
  // git reads every path in the list file on stdin; its output is thrown away.
  for (auto _ : state) t.run("git check-ignore --stdin < '" + t.list_file.native() + "' > /dev/null");
}
BENCHMARK(BM_JudgeGitCheckIgnore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
