#pragma once

#include <string_view>

namespace lumbrel {

// Where the text of a script or page run goes as it is made, for a caller that writes it out
// without holding it whole (a script of a large file with its rows written in is tens of
// megabytes). Pieces come in order and each holds whole characters.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void write(std::string_view text) = 0;
};

}  // namespace lumbrel
