#pragma once

#include <string>

namespace lumbrel {

// While it lives, the process's standard error goes to a memory file instead of the terminal.
// libmdb prints its own diagnostics there (page numbers, "Unrecognized format.") before the
// reader turns the failure into a message that a user can act on, so the reader keeps libmdb
// quiet while it reads, and looks at what libmdb said for damage that it reports only there.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

  // What was written to standard error so far.
  std::string captured() const;

 private:
  int saved_ = -1;
  int capture_ = -1;
};

}  // namespace lumbrel
