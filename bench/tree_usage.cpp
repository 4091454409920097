// tree-usage: CPU and memory of a command's whole process tree, the command and every process it
// starts, those that outlive it included.
//
// usage: tree-usage [-o REPORT] COMMAND [ARG ...]
//
// Runs COMMAND with this program's standard input, output and error, waits until every process
// of its tree has ended, and writes one line of `name=value` words to REPORT (default: stderr):
//
//   wall_s       the command's own wall time (what its caller waits for)
//   user_s sys_s cpu_s
//                CPU of the whole tree: the command, its children and theirs
//   maxrss_kb    the largest resident memory of any one process of the tree
//   tree_rss_kb  the largest resident memory of the tree's live processes together, sampled
//                every TREE_USAGE_SAMPLE_MS milliseconds (default 1; 0 turns sampling off and
//                shows 0): a peak shorter than that can be missed
//   outlived     processes of the tree still there (running, or ended and not reaped) when the
//                command itself ended; 0 for a command that waits for its own children
//   exit         the command's exit code (128 + the signal that ended it)
//
// With TREE_USAGE_CPU=N the command and the processes it starts run on CPU N only, and this
// program's sampler elsewhere: a tree of two processes then does its work on one CPU as a single
// process does, and the scheduler's placing of a new process on an idle CPU (whose caches hold
// nothing of its parent's) no longer varies from run to run.
//
// This program becomes a child subreaper, so that a process whose parent ends before it is handed
// to this one rather than to init; it waits for them all. The kernel adds the CPU and peak memory
// of a reaped process, and of the children it reaped in turn, to what its parent's wait reports:
// what this program's waits report covers every process of the tree once, whoever reaped it.
// GNU time counts only the children that the command reaped before it ended.
//
// A small program of its own rather than a script: the peak memory the kernel reports for a
// process includes the memory of the process it was forked from until it runs the new program,
// and an interpreter's (10 MB and more) would hide the figures measured here.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      found.push_back(child);
    }
  }
  return found;
}

long residentKb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0;
  long resident = 0;
  if (!(statm >> size >> resident)) {
    return 0;
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The resident memory of this process's descendants together, at its largest.
class TreeSampler {
 public:
  explicit TreeSampler(std::chrono::microseconds interval) : interval_(interval) {
    if (interval_.count() > 0) {
      thread_ = std::thread([this] { run(); });
    }
  }
  long stop() {
    done_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    return peak_;
  }

 private:
  void run() {
    while (!done_) {
      long total = 0;
      std::vector<pid_t> pending = childrenOf(getpid());
      while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        total += residentKb(pid);
        const std::vector<pid_t> more = childrenOf(pid);
        pending.insert(pending.end(), more.begin(), more.end());
      }
      peak_ = std::max(peak_, total);
      std::this_thread::sleep_for(interval_);
    }
  }

  std::chrono::microseconds interval_;
  std::atomic<bool> done_{false};
  long peak_ = 0;
  std::thread thread_;
};

int exitCode(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* report = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    report = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: tree-usage [-o REPORT] COMMAND [ARG ...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    std::perror("tree-usage: prctl(PR_SET_CHILD_SUBREAPER)");
    return 2;
  }
  const char* sample = std::getenv("TREE_USAGE_SAMPLE_MS");
  const double sampleMs = sample != nullptr ? std::atof(sample) : 1.0;

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("tree-usage: fork");
    return 2;
  }
  if (pid == 0) {
    if (const char* cpu = std::getenv("TREE_USAGE_CPU"); cpu != nullptr && *cpu != '\0') {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(std::atoi(cpu), &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("tree-usage: sched_setaffinity");
        _exit(127);
      }
    }
    execvp(argv[first], argv + first);
    std::perror("tree-usage: exec");
    _exit(127);
  }
  TreeSampler sampler(std::chrono::microseconds(static_cast<long>(sampleMs * 1000)));

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double user = seconds(usage.ru_utime);
  double system = seconds(usage.ru_stime);
  long maxrss = usage.ru_maxrss;
  // What is left of the tree belongs to this process now: orphans still running, or ended and
  // never reaped by their parent.
  int outlived = 0;
  for (;;) {
    rusage left{};
    int ignored = 0;
    const pid_t got = wait4(-1, &ignored, 0, &left);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;  // ECHILD: the whole tree has ended
    }
    ++outlived;
    user += seconds(left.ru_utime);
    system += seconds(left.ru_stime);
    maxrss = std::max(maxrss, left.ru_maxrss);
  }
  const long treeRss = sampler.stop();

  FILE* out = report != nullptr ? std::fopen(report, "w") : stderr;
  if (out == nullptr) {
    std::perror("tree-usage: report");
    return 2;
  }
  std::fprintf(out,
               "wall_s=%.4f user_s=%.4f sys_s=%.4f cpu_s=%.4f maxrss_kb=%ld tree_rss_kb=%ld "
               "outlived=%d exit=%d\n",
               wall, user, system, user + system, maxrss, treeRss, outlived, exitCode(status));
  if (out != stderr) {
    std::fclose(out);
  }
  return exitCode(status);
}
