#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace lumbrel
