#include "cli/memory_habits.h"

#include <malloc.h>

namespace lumbrel::cli {
namespace {

constexpr int kMegabyte = 1024 * 1024;
// Blocks below this come from the heap; the largest texts of a run on a big file stay under it.
constexpr int kMapThreshold = 64 * kMegabyte;
// Free memory at the top of the heap is returned to the system only beyond this.
constexpr int kTrimThreshold = 128 * kMegabyte;
// The heap grows in steps of at least this.
constexpr int kTopPad = 4 * kMegabyte;

}  // namespace

void keepLargeBlocksInHeap() {
  // Each call only tunes; a refusal leaves the defaults, which are correct, only slower.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace lumbrel::cli
