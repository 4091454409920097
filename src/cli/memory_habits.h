#pragma once

namespace lumbrel::cli {

// Tells the allocator how a run uses memory: a few texts of megabytes (the script, the packed
// catalogue) that grow, are copied and freed within milliseconds. Left to its defaults, glibc
// maps each such block afresh and returns it at once, so every growth step pays for clearing
// new pages; kept in the heap, freed blocks serve the next ones. For a process that runs once
// and exits that is cheaper (bench/results/ has the figures); a long-lived one would keep up to
// the trim threshold of freed memory. The heap's first 32 MB are also asked for in huge pages
// where the system gives them on request. Call first in main.
void keepLargeBlocksInHeap();

}  // namespace lumbrel::cli
