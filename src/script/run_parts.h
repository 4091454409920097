#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "script/run_context.h"

namespace lumbrel {

// One part of a run's statements: it appends its text and shows what it does through ctx.view.
struct RunPart {
  std::function<void(RunContext& ctx, std::string& text)> make;
  // What the part finds when the parts before it have been made: the bar's width and the
  // progress arithmetic. A part made apart starts from these instead of from the real view.
  int progress_width = 0;
  ProgressState progress;
  // Room for its text when it is made apart; 0 when it is small or unknown.
  std::size_t text_bytes = 0;
};

// Makes the parts into `body`, in order. With threads > 1 they are made side by side, each
// showing on a view of its own, and shown on ctx.view afterwards, part after part, as a run made
// in order shows them; the first part in order that failed ends it there with its exception.
// Parts made side by side must not ask questions or use ctx.target.
void makeParts(RunContext& ctx, const std::vector<RunPart>& parts, unsigned threads,
               std::string& body);

}  // namespace lumbrel
