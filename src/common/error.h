#pragma once

#include <stdexcept>
#include <string>

namespace lumbrel {

// Base of every error the engine raises. what() is the user-facing text, in Simplified Chinese
// where a user will read it.
class LumbrelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The source file could not be opened or read. The message names the file and what is wrong.
class SourceError : public LumbrelError {
 public:
  using LumbrelError::LumbrelError;
};

}  // namespace lumbrel
