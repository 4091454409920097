#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrel {

// Limits on a piece of work run in a child process.
struct ChildLimits {
  std::chrono::milliseconds time{0};
  // Memory of the child; 0 leaves it unlimited. Enforced as an address-space limit (not in
  // sanitizer builds, whose shadow memory needs terabytes of it) and by watching its resident
  // memory.
  std::uint64_t memory_bytes = 0;
};

enum class ChildEnd {
  Finished,     // the work returned; output holds what it returned
  Crashed,      // killed by a signal or ended without handing back its result
  TimedOut,     // still running when the time ran out; it was killed
  OutOfMemory,  // an allocation failed under the memory limit
  Stopped,      // killed unfinished because another child of the same run settled the run
};

struct ChildResult {
  ChildEnd end = ChildEnd::Crashed;
  std::string output;
};

// Runs `work` in a forked copy of this process under `limits` and hands back the bytes it
// returns, so that code which trusts its input (libmdb) can crash, hang or exhaust memory without
// taking the caller down. `work` runs in the child only; its side effects stay there. Throws
// LumbrelError when no child can be started.
ChildResult runInChild(const std::function<std::string()>& work, const ChildLimits& limits);

// Hands one piece of a streamed result to the parent (in the child).
using PieceSender = std::function<void(std::string_view piece)>;
// Takes one piece in the parent, whole and in the order sent; false stops the child.
using PieceReceiver = std::function<bool(std::string_view piece)>;

// Runs `work` in a forked copy of this process, as runInChild does, but hands what it sends to
// `receive` piece by piece while it still runs, so that neither side ever holds the whole result:
// a child that sends faster than the parent takes waits on the pipe between them. `limits.time`
// bounds each wait for the next piece (the parent's own work on a piece is not counted). Ends:
// Finished when the work returned and every piece it sent was taken; Stopped when `receive`
// returned false (the child is killed); Crashed, TimedOut or OutOfMemory as for runInChild, after
// the pieces that arrived whole were taken. The child has been reaped when this returns or throws
// (also when `receive` throws): none outlives the call.
ChildEnd runInChildStreaming(const std::function<void(const PieceSender&)>& work,
                             const ChildLimits& limits, const PieceReceiver& receive);

// Whether a child's result settles a run of several (so the others are stopped unfinished).
using StopsTheRest = std::function<bool(const ChildResult&)>;

// Called with a child's position among the works and its output as soon as the whole of it has
// arrived, while the child is still on its way out, so that the caller can start on it. Should
// the child's end still turn out badly, its result says so and the output is not to be used. The
// caller may take the output away (its result's output is then what it leaves), so that a large
// one need not be held until every child has ended.
using HandedBack = std::function<void(std::size_t, std::string&)>;

// Each piece of `works` in a child of its own, all at once, each under `limits` (the time limit
// is for them all). A child that fails, or whose result `stops` says settles the run, ends the
// others: they end as Stopped. Results in the order of `works`.
std::vector<ChildResult> runInChildren(const std::vector<std::function<std::string()>>& works,
                                       const ChildLimits& limits, const StopsTheRest& stops = {},
                                       const HandedBack& handed_back = {});

// Waits for the children that runs left to be reaped later (a reader that has handed back its
// whole result and is only being taken apart) and reaps them. A program calls it before it exits,
// so that none of its readers outlives it and their time is counted in its own; it is also done
// when the program ends normally, should the program not call it.
void waitForLeftChildren();

// True when the sanitizer runtime owns the address space (memory limits are not applied).
bool underAddressSanitizer();

}  // namespace lumbrel
