#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace lumbrel {

// Appends many short pieces to a string. A statement is made of dozens of names, keywords and
// line breaks, and a large file has hundreds of thousands of them: std::string::append checks
// and copies each piece out of line, this writes it in place into room set aside ahead. The
// string holds exactly what was written once the writer is gone (or after finish()).
class TextWriter {
 public:
  // `expected` is a guess of the bytes to come; more are made room for as they come.
  TextWriter(std::string& out, std::size_t expected) : out_(out), at_(out.size()) {
    out_.resize(at_ + expected);
  }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter() { finish(); }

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
  // "[" + name + "]" with every "]" doubled, as appendBracket writes it.
  void bracketed(std::string_view name) {
    char* to = room(2 * name.size() + 2);
    *to++ = '[';
    for (const char c : name) {
      *to++ = c;
      if (c == ']') {
        *to++ = ']';
      }
    }
    *to++ = ']';
    at_ = static_cast<std::size_t>(to - out_.data());
  }
  std::size_t size() const { return at_; }
  // Cuts the string to what was written; the writer may go on after it. A string moved away
  // (returned) while its writer was still there is left alone.
  void finish() {
    if (out_.size() >= at_) {
      out_.resize(at_);
    }
  }

 private:
  [[gnu::always_inline]] char* room(std::size_t bytes) {
    if (out_.size() - at_ < bytes) {
      grow(bytes);
    }
    return out_.data() + at_;
  }
  [[gnu::noinline]] void grow(std::size_t bytes) {
    out_.resize(at_ + bytes + out_.size() / 2 + 64);
  }

  std::string& out_;
  std::size_t at_;
};

}  // namespace lumbrel
