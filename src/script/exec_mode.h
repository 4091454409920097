#pragma once

namespace lumbrel {

// The output of a run: 0 SQL script text, 1 ASP page text, 2 direct execution on the server.
enum class ExecMode { Script = 0, Asp = 1, Direct = 2 };

}  // namespace lumbrel
