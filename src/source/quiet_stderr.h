#pragma once

namespace lumbrel {

// While it lives, the process's standard error goes nowhere. libmdb prints its own diagnostics
// there (page numbers, "Unrecognized format.") before the reader turns the failure into a
// message that a user can act on, so the reader keeps libmdb quiet while it reads.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace lumbrel
