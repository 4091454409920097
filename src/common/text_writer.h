#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/quoting.h"

namespace lumbrel {

// Puts a text together from many short pieces. A statement is made of dozens of names, keywords
// and line breaks, and a large file has hundreds of thousands of them: std::string::append
// checks and copies each piece out of line, this writes it in place into room made ahead, and
// take() hands over the finished text.
class TextWriter {
 public:
  TextWriter() = default;
  // Writes on after `start`.
  explicit TextWriter(std::string start) : out_(std::move(start)), at_(out_.size()) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for `bytes` more at once, for a caller that knows roughly how much is coming.
  void reserve(std::size_t bytes) {
    if (out_.size() - at_ < bytes) {
      out_.resize(at_ + bytes);
    }
  }

  // Inlined, a piece whose length is known where it is written becomes a few moves.
  [[gnu::always_inline]] TextWriter& operator+=(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    at_ += piece.size();
    return *this;
  }
  [[gnu::always_inline]] TextWriter& operator+=(char c) {
    *room(1) = c;
    ++at_;
    return *this;
  }
  // The name bracketed, as bracket() writes it.
  void bracketed(std::string_view name) {
    char* const end = writeBracketed(room(maxBracketedSize(name)), name);
    at_ = static_cast<std::size_t>(end - out_.data());
  }

  std::size_t size() const { return at_; }
  std::string_view view() const { return {out_.data(), at_}; }
  // Starts again from nothing, keeping the room made so far.
  void clear() { at_ = 0; }
  // The text written; the writer is empty afterwards.
  [[nodiscard]] std::string take() {
    out_.resize(at_);
    at_ = 0;
    return std::exchange(out_, std::string());
  }

 private:
  [[gnu::always_inline]] char* room(std::size_t bytes) {
    if (out_.size() - at_ < bytes) {
      grow(bytes);
    }
    return out_.data() + at_;
  }
  // Grows by at least half, so that a text written piece by piece is copied a few times only;
  // the first room holds a usual statement whole.
  [[gnu::noinline]] void grow(std::size_t bytes) {
    out_.resize(at_ + std::max(bytes, out_.size() / 2 + kLeastGrowth));
  }

  static constexpr std::size_t kLeastGrowth = 256;
  std::string out_;
  std::size_t at_ = 0;
};

}  // namespace lumbrel
