#include "cli/memory_habits.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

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
// them to everyone, this changes nothing. True when the advice was taken.
bool askForHugePages() {
  void* block = std::malloc(kHugeHeap);
  if (block == nullptr) {
    return false;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (start + kHugeHeap) & ~(kHugePage - 1);
  // Advice only: a refusal leaves ordinary pages, which are correct, only slower.
  const bool advised =
      to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
  // Freed, the block stays in the heap (below the trim threshold) for the run's own blocks.
  std::free(block);
  return advised;
}

// Sets the heap's next blocks to start at the next huge page boundary, by taking the stretch
// before it in a block that is never touched: its pages, shared with what came before, would
// otherwise be touched 4 KB at a time. Returns that block (nullptr when none was needed). The
// top of the heap, where the next blocks come from, ends at the break and is as large as the
// space malloc could give back; the block is sized so that it and the header after it end just
// short of the boundary, touching nothing beyond (a guess wrong about the allocator costs only
// the time this saves).
void* startOnHugePage() {
  constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
  const auto heap_end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::size_t top = mallinfo2().keepcost;
  if (heap_end == static_cast<std::uintptr_t>(-1) || top == 0 || top > heap_end) {
    return nullptr;
  }
  const std::uintptr_t top_start = heap_end - top;
  const std::uintptr_t boundary = (top_start + kHugePage - 1) & ~(kHugePage - 1);
  // The block's own header, its bytes and the top's header after it.
  if (boundary - top_start < 4 * kChunkHeader || boundary >= heap_end) {
    return nullptr;
  }
  return std::malloc(boundary - top_start - kChunkHeader - sizeof(std::size_t));
}

// The stretch set aside before the last fork, given back at the next.
void* g_before_fork = nullptr;

// Before each fork (a reading process): a huge page the parent has begun to use is shared with
// the child after the fork, and the first write to each of its 4 KB pages, by either process,
// copies that page, though neither needs the other's. Both go on from a fresh huge page instead.
void beforeFork() {
  void* const previous = g_before_fork;
  g_before_fork = startOnHugePage();
  // The child of the last fork has most likely ended; if not, reusing this stretch costs a few
  // copies, not correctness. Only one stretch is held at a time.
  std::free(previous);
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
  // What comes before the first reading process (a few kilobytes) stays in ordinary pages.
  if (!underAddressSanitizer() && askForHugePages()) {
    static_cast<void>(pthread_atfork(beforeFork, nullptr, nullptr));
  }
}

}  // namespace lumbrel::cli
