#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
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

}  // namespace
}  // namespace lumbrel
