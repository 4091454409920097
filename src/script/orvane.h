#pragma once

#include <string>
#include <string_view>

#include "script/exec_mode.h"
#include "script/run_context.h"
#include "script/run_outcome.h"

namespace lumbrel {

inline constexpr const char* kOrvaneTitle = "Tessaly2.0 Orvane提示";
// Window heights in twips: table list read, generating, result shown, after an error.
inline constexpr int kHeightListed = 4110;
inline constexpr int kHeightGenerating = 4665;
inline constexpr int kHeightResult = 7815;
inline constexpr int kHeightError = 4410;

// The run sequence over an opened source: the database, login and user, then the tables,
// indexes, data copy, foreign keys and views as the settings ask, joined into a script (mode 0),
// wrapped into an ASP page (mode 1) or executed on ctx.target (mode 2, which must then be set).
// DB_Name is the source path as the user chose it: it prefixes the completion message and the
// proposed file name. Everything is shown through ctx.view; failures are reported there by the
// error handler (beep, message, Failed) and never escape.
RunOutcome Orvane(RunContext& ctx, const std::string& DB_Name, ExecMode exec);

// The progress of the table loops: the units of work (tables, twice that with keys) and the
// width the bar grows per unit, whole twips, 0 when there are more units than twips.
long progressUnits(long tableCount, bool keys);
long progressStepFor(long units);

// The mode-1 treatment of the generated statements: every ">" and then every "<" becomes a
// concatenation of chr(62) / chr(60) inside the VBScript string literals.
std::string escapeAngleBrackets(std::string_view body);

}  // namespace lumbrel
