#pragma once

namespace lumbrel {

// How a request ended. Everything but Done has already been reported through the view (or, for
// NoSource, deliberately not reported).
enum class RunOutcome {
  Done,        // the result (or the direct-mode log) has been presented
  Refused,     // a check before the run failed
  NoSource,    // the source path is empty: nothing happens
  OpenFailed,  // the source file could not be opened
  Cancelled,   // the user answered Cancel to one of the driver's questions
  Failed,      // the driver's error handler ended the run
};

}  // namespace lumbrel
