#pragma once

#include <functional>
#include <string>

#include "script/run_context.h"

namespace lumbrel {

enum class CopyOutcome { Done, Failed, Cancelled };

// The start of a table's data copy in direct mode: the status line, and the progress bar widened
// by the step for every table but the last (`copies` counts the tables whose copy has started).
void startTableCopy(RunContext& ctx, const std::string& tablename, long& copies);

// Runs one table's data copy in direct mode with its questions: a time-out may be retried once
// without a limit (the connection's command time-out set to 0), any other failure of the target
// or of the source's rows may be passed over or end the whole transfer. The status line ends
// with the outcome ("导入表[t]的数据完成!" or "...的数据失败!"); `copy` runs once per try.
// `settle`, when given, runs after each failed try, before the question (a table copied in part
// is emptied there).
CopyOutcome runTableCopy(RunContext& ctx, const std::string& tablename,
                         const std::function<void()>& copy,
                         const std::function<void()>& settle = {});

}  // namespace lumbrel
