#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "source/child_process.h"

namespace lumbrel {
namespace {

using namespace std::chrono_literals;

ChildLimits limits(std::chrono::milliseconds time, std::uint64_t memory = 0) {
  ChildLimits l;
  l.time = time;
  l.memory_bytes = memory;
  return l;
}

TEST(ChildProcess, HandsBackWhatTheWorkReturnsByteForByte) {
  // Larger than a pipe's buffer, with NULs and bytes that are not UTF-8.
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>(i * 7);
  }
  const ChildResult result = runInChild([&] { return big; }, limits(30s));
  EXPECT_EQ(result.end, ChildEnd::Finished);
  EXPECT_EQ(result.output, big);
}

TEST(ChildProcess, WorkHasNoSideEffectsInTheCaller) {
  int touched = 0;
  runInChild(
      [&] {
        touched = 1;
        return std::string();
      },
      limits(30s));
  EXPECT_EQ(touched, 0);
}

struct EndCase {
  const char* name;
  std::function<std::string()> work;
  ChildEnd end;
};

TEST(ChildProcess, AFailingChildEndsInItsKindAndLeavesNoOutput) {
  const std::vector<EndCase> cases = {
      {"segfault",
       [] {
         std::raise(SIGSEGV);
         return std::string("after");
       },
       ChildEnd::Crashed},
      {"abort",
       [] {
         std::abort();
         return std::string("after");
       },
       ChildEnd::Crashed},
      {"exception", []() -> std::string { throw std::runtime_error("not a result"); },
       ChildEnd::Crashed},
      {"out of memory", []() -> std::string { throw std::bad_alloc(); }, ChildEnd::OutOfMemory},
      {"hang",
       [] {
         std::this_thread::sleep_for(60s);
         return std::string("late");
       },
       ChildEnd::TimedOut},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = runInChild(c.work, limits(500ms));
    EXPECT_EQ(result.end, c.end);
    EXPECT_TRUE(result.output.empty());
  }
}

TEST(ChildProcess, RunawayMemoryIsStopped) {
  // Touches memory page by page until stopped; the parent's watch or the address-space limit
  // ends it long before it returns.
  const ChildResult result = runInChild(
      [] {
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 4096; ++i) {
          blocks.emplace_back(1 << 20, 'x');
        }
        return std::string("all of it");
      },
      limits(60s, 128ULL * 1024 * 1024));
  EXPECT_EQ(result.end, ChildEnd::OutOfMemory);
}

std::string hang() {
  for (;;) {
    std::this_thread::sleep_for(1s);
  }
}

TEST(ChildrenSideBySide, EachHandsBackItsOwnResultInOrder) {
  std::string big(300 * 1024, 'b');  // more than one read of the pipe, while the others write
  const std::vector<ChildResult> results = runInChildren(
      {[] { return std::string("first"); }, [&] { return big; }, [] { return std::string(); }},
      limits(30s));
  ASSERT_EQ(results.size(), 3U);
  for (const ChildResult& r : results) {
    EXPECT_EQ(r.end, ChildEnd::Finished);
  }
  EXPECT_EQ(results[0].output, "first");
  EXPECT_EQ(results[1].output, big);
  EXPECT_EQ(results[2].output, "");
}

TEST(ChildrenSideBySide, OneSettlingTheRunStopsTheOthers) {
  // The time limit is far off: the hanging children end as stopped, not timed out, because
  // another one settled the run.
  struct Case {
    const char* name;
    std::function<std::string()> settling;
    ChildEnd settled_as;
  };
  const std::vector<Case> cases = {
      {"a crash",
       []() -> std::string {
         std::raise(SIGSEGV);
         return "after";
       },
       ChildEnd::Crashed},
      {"out of memory", []() -> std::string { throw std::bad_alloc(); }, ChildEnd::OutOfMemory},
      {"a result the caller says settles it", [] { return std::string("E: damaged"); },
       ChildEnd::Finished},
  };
  const StopsTheRest stops = [](const ChildResult& r) { return r.output.rfind("E:", 0) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ChildResult> results =
        runInChildren({hang, c.settling, hang}, limits(120s), stops);
    ASSERT_EQ(results.size(), 3U);
    EXPECT_EQ(results[0].end, ChildEnd::Stopped);
    EXPECT_EQ(results[1].end, c.settled_as);
    EXPECT_EQ(results[2].end, ChildEnd::Stopped);
    EXPECT_TRUE(results[0].output.empty());
  }
}

TEST(ChildrenSideBySide, WholeOutputsAreHandedOverAsTheyArriveAndOnlyThose) {
  std::vector<std::pair<std::size_t, std::string>> handed;
  const HandedBack record = [&](std::size_t i, std::string_view output) {
    handed.emplace_back(i, std::string(output));
  };
  const std::string big(300 * 1024, 'b');
  std::vector<ChildResult> results = runInChildren(
      {[] { return std::string("a"); }, [&] { return big; }}, limits(30s), {}, record);
  ASSERT_EQ(handed.size(), 2U);
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed[0], (std::pair<std::size_t, std::string>{0, "a"}));
  EXPECT_EQ(handed[1], (std::pair<std::size_t, std::string>{1, big}));
  EXPECT_EQ(results[1].output, big);

  // A child that dies before its hand-back is whole hands nothing over.
  handed.clear();
  results = runInChildren({[]() -> std::string {
                             std::raise(SIGKILL);
                             return "never";
                           },
                           hang},
                          limits(120s), {}, record);
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(results[0].end, ChildEnd::Crashed);
  EXPECT_EQ(results[1].end, ChildEnd::Stopped);

  // An output taken away when it is handed over is not held again in the result.
  std::string taken;
  results = runInChildren({[&] { return big; }}, limits(30s), {},
                          [&](std::size_t, std::string& output) { taken = std::move(output); });
  EXPECT_EQ(taken, big);
  EXPECT_EQ(results[0].end, ChildEnd::Finished);
  EXPECT_TRUE(results[0].output.empty());
}

TEST(ChildrenSideBySide, TheTimeLimitIsForThemAll) {
  const std::vector<ChildResult> results =
      runInChildren({[] { return std::string("quick"); }, hang}, limits(500ms));
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].end, ChildEnd::Finished);
  EXPECT_EQ(results[0].output, "quick");
  EXPECT_EQ(results[1].end, ChildEnd::TimedOut);
  EXPECT_TRUE(results[1].output.empty());
}

// The processes named lumbrel-reader whose parent is this one: running, or ended and unreaped.
std::vector<pid_t> readersOfThisProcess() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream in(entry.path() / "stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // pid (comm) state ppid ...; the name may hold blanks, so read after the last ')'.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    char state = 0;
    long ppid = 0;
    if (open != std::string::npos && close != std::string::npos && close > open &&
        std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == getpid() &&
        stat.substr(open + 1, close - open - 1) == "lumbrel-reader") {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return found;
}

// Work whose process holds 32 MB written, so that taking it apart after its hand-back takes a
// while: the run returns while it is mostly still going.
std::string heavy() {
  static std::string kept;
  kept.assign(32 * 1024 * 1024, 'x');
  return "done";
}

// A reader that has handed back its whole result may still be taking itself apart when the run
// returns. waitForLeftChildren waits for it, and a program that ends without calling it waits
// for it all the same: under a child subreaper, a reader it left behind would become a child of
// this test. Whether a reader is still there when its run returns depends on the scheduler,
// hence several runs.
TEST(ChildrenLeftToEnd, WaitedForOnRequestAndWhenTheProgramEnds) {
  constexpr int kRuns = 5;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::vector<ChildResult> here = runInChildren({heavy, heavy}, limits(30s));
    waitForLeftChildren();
    const std::vector<pid_t> left = readersOfThisProcess();
    EXPECT_TRUE(left.empty()) << left.size() << " reader(s) left after waitForLeftChildren";
    for (const pid_t reader : left) {
      waitpid(reader, nullptr, 0);
    }
    EXPECT_EQ(here[1].output, "done");

    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      const std::vector<ChildResult> results = runInChildren({heavy, heavy}, limits(30s));
      std::exit(results[0].output == "done" && results[1].output == "done" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const std::vector<pid_t> orphans = readersOfThisProcess();
    for (const pid_t reader : orphans) {
      waitpid(reader, nullptr, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(orphans.empty()) << orphans.size() << " reader(s) outlived their program";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

// No child of this process is left, reaped or not.
bool noChildLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(StreamingChild, PiecesArriveWholeInOrderByteForByte) {
  // Pieces larger than the pipe, empty ones, NULs and bytes that are not UTF-8.
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < 40; ++i) {
    std::string piece(i % 7 == 0 ? 0 : (i * 37'911) % (std::size_t{3} << 20), '\0');
    for (std::size_t j = 0; j < piece.size(); ++j) {
      piece[j] = static_cast<char>(i + j * 13);
    }
    sent.push_back(std::move(piece));
  }
  waitForLeftChildren();
  std::vector<std::string> received;
  const ChildEnd end = runInChildStreaming(
      [&](const PieceSender& send) {
        for (const std::string& piece : sent) {
          send(piece);
        }
      },
      limits(30s),
      [&](std::string_view piece) {
        received.emplace_back(piece);
        return true;
      });
  EXPECT_EQ(end, ChildEnd::Finished);
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(noChildLeft());
}

// However the child ends, the pieces that arrived whole before were taken, the end says how it
// ended, and no child is left.
TEST(StreamingChild, EachWayOfEndingIsToldAndLeavesNoChild) {
  struct Case {
    const char* name;
    std::function<void(const PieceSender&)> work;
    bool (*keep_going)(std::size_t taken);
    ChildEnd end;
    std::size_t taken;
  };
  const auto always = [](std::size_t) { return true; };
  const std::vector<Case> cases = {
      {"crash after two pieces",
       [](const PieceSender& send) {
         send("one");
         send("two");
         std::raise(SIGSEGV);
       },
       always, ChildEnd::Crashed, 2},
      {"exception after a piece",
       [](const PieceSender& send) {
         send("one");
         throw std::runtime_error("not a stream");
       },
       always, ChildEnd::Crashed, 1},
      {"out of memory",
       [](const PieceSender& send) {
         send("one");
         throw std::bad_alloc();
       },
       always, ChildEnd::OutOfMemory, 1},
      {"hang after a piece",
       [](const PieceSender& send) {
         send("one");
         hang();
       },
       always, ChildEnd::TimedOut, 1},
      {"receiver stops it",
       [](const PieceSender& send) {
         for (;;) {
           send(std::string(100'000, 'x'));
         }
       },
       [](std::size_t taken) { return taken < 3; }, ChildEnd::Stopped, 3},
  };
  waitForLeftChildren();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t taken = 0;
    const ChildEnd end = runInChildStreaming(c.work, limits(700ms), [&](std::string_view) {
      ++taken;
      return c.keep_going(taken);
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(taken, c.taken);
    EXPECT_TRUE(noChildLeft());
  }
}

// The time limit is for each wait on the child: a slow receiver does not make a steady child
// time out.
TEST(StreamingChild, TheReceiversOwnTimeIsNotTheChilds) {
  std::size_t taken = 0;
  const ChildEnd end = runInChildStreaming(
      [](const PieceSender& send) {
        for (int i = 0; i < 4; ++i) {
          send("piece");
        }
      },
      limits(1s),
      [&](std::string_view) {
        std::this_thread::sleep_for(400ms);
        ++taken;
        return true;
      });
  EXPECT_EQ(end, ChildEnd::Finished);
  EXPECT_EQ(taken, 4U);
}

TEST(StreamingChild, AThrowingReceiverLeavesNoChild) {
  waitForLeftChildren();
  EXPECT_THROW(runInChildStreaming(
                   [](const PieceSender& send) {
                     for (;;) {
                       send("more");
                     }
                   },
                   limits(30s),
                   [](std::string_view) -> bool { throw std::runtime_error("receiver failed"); }),
               std::runtime_error);
  EXPECT_TRUE(noChildLeft());
}

}  // namespace
}  // namespace lumbrel
