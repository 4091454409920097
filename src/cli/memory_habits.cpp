#include "cli/memory_habits.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "source/child_process.h"

namespace lumbrel::cli {
namespace {

constexpr int kMegabyte = 1024 * 1024;
// Blocks below this come from the heap; the largest texts of a run on a big file stay under it.
constexpr int kMapThreshold = 64 * kMegabyte;
// Free memory at the top of the heap is returned to the system only beyond this.
constexpr int kTrimThreshold = 128 * kMegabyte;
// The heap grows in steps of at least this.
constexpr int kTopPad = 4 * kMegabyte;
// The part of the heap asked for in huge pages: what a run on a large file touches.
constexpr std::size_t kHugeHeap = std::size_t{32} * kMegabyte;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} * kMegabyte;

// Grows the heap by kHugeHeap at once (only address space: nothing is touched) and asks the
// system to back it with huge pages where it offers them on request. A run touches megabytes of
// fresh memory (the catalogue, the script's text), each 4 KB page otherwise a fault of its own;
// the reading processes inherit the advice. Where the system has no huge pages to give, or gives
// them to everyone, this changes nothing.
void askForHugePages() {
  void* block = std::malloc(kHugeHeap);
  if (block == nullptr) {
    return;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (start + kHugeHeap) & ~(kHugePage - 1);
  if (to > from) {
    // Advice only: a refusal leaves ordinary pages, which are correct, only slower.
    static_cast<void>(madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
  }
  // Freed, the block stays in the heap (below the trim threshold) for the run's own blocks.
  std::free(block);
}

}  // namespace

void keepLargeBlocksInHeap() {
  // Each call only tunes; a refusal leaves the defaults, which are correct, only slower.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_TOP_PAD, kTopPad);
  // No fast bins: a run frees tens of thousands of small blocks (the catalogue, the statements'
  // texts), and sorting those held in fast bins back into the heap before each large request
  // cost more than it saved; the per-thread cache still serves the small ones.
  mallopt(M_MXFAST, 0);
  // The sanitizer's allocator keeps its own memory.
  if (!underAddressSanitizer()) {
    askForHugePages();
  }
}

}  // namespace lumbrel::cli
