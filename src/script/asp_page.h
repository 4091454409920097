#pragma once

#include <string>

#include "script/exec_mode.h"
#include "script/run_settings.h"

// The fixed parts of the ASP installer page. The driver assembles the page as
//   AspHeadStr(exec) + AspCONNobjstr(settings, exec) + body + "End SUB" CR LF CR LF
//   + Add_aspExec(settings) + CR LF + "%>"
// where body is the generators' mode-1 text with its "<" and ">" already replaced by the chr()
// forms. AspCONNobjstr ends inside the open procedure CreateDB, which "End SUB" closes.
//
// Values from the settings are written so that they cannot change the page: inside VBScript
// string literals '"' is doubled and "<", ">", CR and LF are produced through chr() (so "%>"
// never appears); form defaults are HTML-escaped; the sa password is never written. Values typed
// into the form are bracketed or quoted by the page itself before they enter SQL, and
// HTML-encoded before they enter the page it answers with.
namespace lumbrel {

// The page's first eight lines: the ASP directives, and a comment naming this tool.
std::string AspHeadStr(ExecMode exec);

// The opening of the procedure CreateDB: the connection as sa, the new database, its login (with
// the password typed into the form) and its user, each line ended by CR LF. Every form value
// enters SQL bracketed or quoted at request time.
std::string AspCONNobjstr(const RunSettings& settings, ExecMode exec);

// The data-copy statements of the page, run only when the form's DTS choice asks for the data;
// nothing when there are none.
std::string AspDataImport(const std::string& statements);
// The lines AspDataImport puts around the statements, for a run that hands its text on as it is
// written (no "<" or ">" in them: the body's angle brackets become chr() forms afterwards).
inline constexpr const char* kAspDataImportOpening = "if not (DTS=0) then\r\n";
inline constexpr const char* kAspDataImportClosing = "end if\r\n";

// The rest of the page after "End SUB": the request handler, the form prefilled with the run's
// values (the Access path is settings.ServerPath when set, else settings.SourcePath) and the
// input filter, each line ended by CR LF.
std::string Add_aspExec(const RunSettings& settings);

}  // namespace lumbrel
