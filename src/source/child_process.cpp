#include "source/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "source/hand_back.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUMBREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMBREL_ASAN 1
#endif
#endif

namespace lumbrel {
namespace {

// Exit codes of the child. Anything else (a sanitizer's report, a signal) counts as a crash.
constexpr int kExitDone = 0;
constexpr int kExitOutOfMemory = 101;
constexpr int kExitFailed = 102;
// A catalogue of a thousand tables packs to about 1 MB: a pipe that holds it whole lets the child
// write it in one go instead of waiting on the parent a dozen times.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// The most the parent sets aside on the child's word; a larger result (or a length garbled by a
// child that went wrong) grows the block as it arrives instead.
constexpr std::uint64_t kMostReserved = std::uint64_t{64} * 1024 * 1024;
// How often the parent looks at the child's memory while it waits.
constexpr std::chrono::milliseconds kWatchInterval{100};

// Resident memory of a process in bytes; 0 when it cannot be read.
std::uint64_t residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) {
    return 0;
  }
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// waitpid without waiting: the pid once reaped, 0 while the child still runs, -1 when it cannot
// be reaped.
pid_t reapIfEnded(pid_t pid, int& status) {
  pid_t got;
  while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got;
}

// A child that has not been reaped is killed and reaped when this goes out of scope, so that no
// path out of runInChildren leaves a process or a zombie behind.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void started(pid_t pid) { pid_ = pid; }
  pid_t pid() const { return pid_; }
  void terminate() { kill(pid_, SIGKILL); }
  // The wait status if the child has ended, without waiting; nullopt while it is still going.
  std::optional<int> ended() {
    int status = -1;
    const pid_t got = reapIfEnded(pid_, status);
    if (got == 0) {
      return std::nullopt;
    }
    reaped_ = true;
    return got == pid_ ? status : -1;
  }
  // A child that has given all it had and is only being taken apart is not waited for at once: on
  // a busy machine that can take a while. It is reaped by a later run, or by
  // waitForLeftChildren before the program ends.
  void leaveForLater();
  // The wait status; -1 when it cannot be had (a parent that ignores SIGCHLD reaps nothing).
  int wait() {
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Children left to be reaped later (Child::leaveForLater), by process id. Those still there when
// the program ends are waited for then, so that no reader outlives it even where the program
// does not call waitForLeftChildren itself.
class LeftChildren {
 public:
  LeftChildren() = default;
  LeftChildren(const LeftChildren&) = delete;
  LeftChildren& operator=(const LeftChildren&) = delete;
  ~LeftChildren() { waitAll(); }

  void add(pid_t pid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pids_.push_back(pid);
  }
  // Reaps those that have ended since they were left.
  void reapEnded() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(pids_, [](pid_t pid) {
      int status = 0;
      return reapIfEnded(pid, status) != 0;
    });
  }
  void waitAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const pid_t pid : pids_) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pids_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<pid_t> pids_;
};

LeftChildren& leftChildren() {
  static LeftChildren left;
  return left;
}

void Child::leaveForLater() {
  leftChildren().add(pid_);
  reaped_ = true;
}

void writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      _exit(kExitFailed);
    }
    done += static_cast<std::size_t>(n);
  }
}

// What every child does first: its name, its output, its core files and its memory limit.
void prepareChild(const ChildLimits& limits) {
  // Told apart from the program itself in ps, top and profiles.
  prctl(PR_SET_NAME, "lumbrel-reader", 0, 0, 0);
  // What the work prints (libmdb dumps pages of a damaged file to stdout) is not the caller's
  // output.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  // A crash on a damaged file is expected here: no core file for it.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (limits.memory_bytes > 0 && !underAddressSanitizer()) {
    const rlimit memory{limits.memory_bytes, limits.memory_bytes};
    setrlimit(RLIMIT_AS, &memory);
  }
}

[[noreturn]] void runChild(int out, const std::function<std::string()>& work,
                           const ChildLimits& limits) {
  prepareChild(limits);
  int code = kExitDone;
  try {
    const std::string result = work();
    writeAll(out, handBackHeader(result.size()));
    writeAll(out, result);
    // The parent sees the end of the hand-back now, not after this process's memory has been
    // taken apart.
    close(out);
    // Taking this process apart is what is left: it yields the core to the parent, which works
    // on the result meanwhile, and to the other readers.
    static_cast<void>(setpriority(PRIO_PROCESS, 0, 19));
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitFailed;
  }
  // No exit handlers, no flushing of the parent's buffered output a second time.
  _exit(code);
}

}  // namespace

void waitForLeftChildren() {
  leftChildren().waitAll();
}

bool underAddressSanitizer() {
#ifdef LUMBREL_ASAN
  return true;
#else
  return false;
#endif
}

namespace {

// One child of runInChildren: its process, the reading end of its pipe, what it has handed back.
struct Running {
  std::size_t index = 0;  // in the caller's list of works
  Child child;
  UniqueFd in;
  HandBack hand_back{kMostReserved};
  bool settled = false;
  bool reap_later = false;  // handed back whole: reaped once the caller has had the result
  ChildResult result;
};

// Ends a child that has not settled, as `end`.
void stop(Running& r, ChildEnd end) {
  r.child.terminate();
  r.child.wait();
  r.in.reset();
  r.settled = true;
  r.result.end = end;
}

// The end of a child whose pipe has closed: it is reaped, and its exit and hand-back say how it
// went.
void settle(Running& r) {
  const int status = r.child.wait();
  r.in.reset();
  r.settled = true;
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == kExitDone)) {
    // Reaped elsewhere, the hand-back alone tells whether the work finished.
    r.result.end = r.hand_back.complete() ? ChildEnd::Finished : ChildEnd::Crashed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory) {
    r.result.end = ChildEnd::OutOfMemory;
  } else {
    r.result.end = ChildEnd::Crashed;
  }
  if (r.result.end == ChildEnd::Finished) {
    r.result.output = std::move(r.hand_back.result());
  }
}

// The end of a child whose whole hand-back has arrived and whose pipe has closed: it is on its way
// out and is reaped later, so that its exit overlaps the caller's work on the result.
void settleWhole(Running& r) {
  r.in.reset();
  r.settled = true;
  r.reap_later = true;
  r.result.end = ChildEnd::Finished;
  r.result.output = std::move(r.hand_back.result());
}

// Reaps a child settled by settleWhole; a child that failed even so (it cannot have, short of
// being killed from outside) loses its result. One still being taken apart has handed back its
// whole result and closed its pipe: it is left to be reaped later (by the next run or by
// waitForLeftChildren) rather than waited for now.
void reapLater(Running& r) {
  const std::optional<int> status = r.child.ended();
  if (!status) {
    r.child.leaveForLater();
    return;
  }
  if (*status != -1 && !(WIFEXITED(*status) && WEXITSTATUS(*status) == kExitDone)) {
    r.result.end = ChildEnd::Crashed;
    r.result.output.clear();
  }
}

void stopUnsettled(std::vector<std::unique_ptr<Running>>& running, ChildEnd end) {
  for (auto& r : running) {
    if (!r->settled) {
      stop(*r, end);
    }
  }
}

// Starts one child for `work`, its pipe's reading end kept in `r`.
void start(Running& r, const std::vector<std::unique_ptr<Running>>& running,
           const std::function<std::string()>& work, const ChildLimits& limits) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw LumbrelError(std::string("无法创建读取进程的管道:") + std::strerror(errno));
  }
  r.in.reset(fds[0]);
  UniqueFd out(fds[1]);
  // A smaller pipe (the system may refuse a larger one) only costs time.
  fcntl(out.get(), F_SETPIPE_SZ, kPipeBytes);
  const pid_t pid = fork();
  if (pid < 0) {
    throw LumbrelError(std::string("无法启动读取进程:") + std::strerror(errno));
  }
  if (pid == 0) {
    // No reading end stays open in a child: should the parent die, a child's write then fails
    // instead of waiting for ever on a full pipe.
    for (const auto& other : running) {
      other->in.reset();
    }
    runChild(out.get(), work, limits);
  }
  r.child.started(pid);
  // The write end closes here, before the next child is forked, so that each pipe ends when its
  // own child does.
}

// Stops every child whose resident memory passed the limit; whether any did.
bool stopGreedy(const std::vector<Running*>& polled_of, std::uint64_t memory_bytes) {
  bool stopped = false;
  for (Running* r : polled_of) {
    if (residentBytes(r->child.pid()) > memory_bytes) {
      stop(*r, ChildEnd::OutOfMemory);
      stopped = true;
    }
  }
  return stopped;
}

// Reads what the ready children wrote; a child whose output ended is settled. Whether the rest
// are to be stopped: one went wrong, or `stops` says its result settles the run.
bool readReady(const std::vector<pollfd>& polled, const std::vector<Running*>& polled_of,
               std::span<char> buffer, const StopsTheRest& stops, const HandedBack& handed_back) {
  bool stop_rest = false;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    Running& r = *polled_of[i];
    if (polled[i].revents == 0 || r.settled) {
      continue;
    }
    const ssize_t n = read(r.in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n > 0) {
      r.hand_back.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      continue;
    }
    // End of output: the child has finished or died.
    if (r.hand_back.complete()) {
      settleWhole(r);
      if (handed_back) {
        handed_back(r.index, r.result.output);
      }
    } else {
      settle(r);
    }
    stop_rest = stop_rest || r.result.end != ChildEnd::Finished || (stops && stops(r.result));
  }
  return stop_rest;
}

}  // namespace

std::vector<ChildResult> runInChildren(const std::vector<std::function<std::string()>>& works,
                                       const ChildLimits& limits, const StopsTheRest& stops,
                                       const HandedBack& handed_back) {
  leftChildren().reapEnded();
  std::vector<std::unique_ptr<Running>> running;
  running.reserve(works.size());
  for (const auto& work : works) {
    running.push_back(std::make_unique<Running>());
    running.back()->index = running.size() - 1;
    start(*running.back(), running, work, limits);
  }

  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  auto next_watch = std::chrono::steady_clock::now();
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  std::vector<pollfd> polled;
  std::vector<Running*> polled_of;
  for (;;) {
    polled.clear();
    polled_of.clear();
    for (auto& r : running) {
      if (!r->settled) {
        polled.push_back({r->in.get(), POLLIN, 0});
        polled_of.push_back(r.get());
      }
    }
    if (polled.empty()) {
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stopUnsettled(running, ChildEnd::TimedOut);
      break;
    }
    // The address-space limit stops most runaway reads inside a child; watching its resident
    // memory also covers sanitizer builds, where that limit cannot be set. Looked at once per
    // interval, not once per piece of a hand-back.
    const auto now = std::chrono::steady_clock::now();
    bool stop_rest = false;
    if (limits.memory_bytes > 0 && now >= next_watch) {
      next_watch = now + kWatchInterval;
      stop_rest = stopGreedy(polled_of, limits.memory_bytes);
    }
    if (!stop_rest) {
      const int ready = poll(polled.data(), polled.size(),
                             static_cast<int>(std::min(left, kWatchInterval).count()));
      if (ready < 0 && errno != EINTR) {
        throw LumbrelError(std::string("等待读取进程时出错:") + std::strerror(errno));
      }
      if (ready > 0) {
        stop_rest = readReady(polled, polled_of, {buffer.get(), kReadChunk}, stops, handed_back);
      }
    }
    if (stop_rest) {
      stopUnsettled(running, ChildEnd::Stopped);
    }
  }

  std::vector<ChildResult> results;
  results.reserve(running.size());
  for (auto& r : running) {
    if (r->reap_later) {
      reapLater(*r);
    }
    results.push_back(std::move(r->result));
  }
  return results;
}

ChildResult runInChild(const std::function<std::string()>& work, const ChildLimits& limits) {
  return std::move(runInChildren({work}, limits).front());
}

namespace {

// What a streaming child sends in place of a piece's length after its last piece.
constexpr std::uint64_t kNoMorePieces = ~std::uint64_t{0};
constexpr std::size_t kPieceHeader = sizeof(std::uint64_t);
// What the parent reads from a streaming child at once.
constexpr std::size_t kStreamChunk = std::size_t{256} * 1024;

[[noreturn]] void runStreamingChild(int out, const std::function<void(const PieceSender&)>& work,
                                    const ChildLimits& limits) {
  prepareChild(limits);
  int code = kExitDone;
  try {
    const PieceSender send = [out](std::string_view piece) {
      writeAll(out, handBackHeader(piece.size()));
      writeAll(out, piece);
    };
    work(send);
    std::string end(kPieceHeader, '\0');
    std::memcpy(end.data(), &kNoMorePieces, kPieceHeader);
    writeAll(out, end);
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitFailed;
  }
  _exit(code);
}

// Cuts what a streaming child writes into its pieces, each handed on once it has arrived whole.
class PieceCutter {
 public:
  explicit PieceCutter(const PieceReceiver& receive) : receive_(receive) {}

  // Takes bytes as they arrive; false when the receiver said to stop.
  bool take(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t at = 0;
    bool go_on = true;
    while (go_on && pending_.size() - at >= kPieceHeader) {
      std::uint64_t length = 0;
      std::memcpy(&length, pending_.data() + at, kPieceHeader);
      if (length == kNoMorePieces) {
        ended_ = pending_.size() - at == kPieceHeader;
        excess_ = !ended_;
        at = pending_.size();
        break;
      }
      if (ended_ || length > pending_.size() - at - kPieceHeader) {
        break;
      }
      go_on = receive_(std::string_view(pending_).substr(at + kPieceHeader, length));
      at += kPieceHeader + length;
      ++pieces_;
    }
    pending_.erase(0, at);
    return go_on;
  }
  // The child said it sent its last piece, and nothing came after it.
  bool whole() const { return ended_ && !excess_ && pending_.empty(); }
  std::uint64_t pieces() const { return pieces_; }

 private:
  const PieceReceiver& receive_;
  std::string pending_;
  bool ended_ = false;
  bool excess_ = false;
  std::uint64_t pieces_ = 0;
};

ChildEnd endOf(int status, bool whole) {
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == kExitDone)) {
    return whole ? ChildEnd::Finished : ChildEnd::Crashed;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory) {
    return ChildEnd::OutOfMemory;
  }
  return ChildEnd::Crashed;
}

}  // namespace

ChildEnd runInChildStreaming(const std::function<void(const PieceSender&)>& work,
                             const ChildLimits& limits, const PieceReceiver& receive) {
  leftChildren().reapEnded();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw LumbrelError(std::string("无法创建读取进程的管道:") + std::strerror(errno));
  }
  UniqueFd in(fds[0]);
  UniqueFd out(fds[1]);
  fcntl(out.get(), F_SETPIPE_SZ, kPipeBytes);
  Child child;  // killed and reaped on every way out, a throwing receiver's included
  const pid_t pid = fork();
  if (pid < 0) {
    throw LumbrelError(std::string("无法启动读取进程:") + std::strerror(errno));
  }
  if (pid == 0) {
    in.reset();
    runStreamingChild(out.get(), work, limits);
  }
  child.started(pid);
  out.reset();

  PieceCutter cutter(receive);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kStreamChunk);
  auto deadline = std::chrono::steady_clock::now() + limits.time;
  auto next_watch = std::chrono::steady_clock::now();
  const auto stopAs = [&child](ChildEnd end) {
    child.terminate();
    child.wait();
    return end;
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      return stopAs(ChildEnd::TimedOut);
    }
    if (limits.memory_bytes > 0 && now >= next_watch) {
      next_watch = now + kWatchInterval;
      if (residentBytes(child.pid()) > limits.memory_bytes) {
        return stopAs(ChildEnd::OutOfMemory);
      }
    }
    pollfd polled{in.get(), POLLIN, 0};
    const int ready = poll(&polled, 1, static_cast<int>(std::min(left, kWatchInterval).count()));
    if (ready < 0 && errno != EINTR) {
      throw LumbrelError(std::string("等待读取进程时出错:") + std::strerror(errno));
    }
    if (ready <= 0) {
      continue;
    }
    const ssize_t n = read(in.get(), buffer.get(), kStreamChunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // the child has finished or died
    }
    const std::uint64_t pieces_before = cutter.pieces();
    if (!cutter.take(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) {
      return stopAs(ChildEnd::Stopped);
    }
    if (cutter.pieces() != pieces_before) {
      // The time is for the child's work: the receiver's on the pieces does not count.
      deadline = std::chrono::steady_clock::now() + limits.time;
    }
  }
  in.reset();
  return endOf(child.wait(), cutter.whole());
}

}  // namespace lumbrel
