#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrel {

// What a child process hands back through its pipe: the length of its result as eight bytes,
// then the result. Knowing the length up front, the receiver keeps the result in one block of
// the right size, and can tell a result cut short by a dying child from a whole one.
std::string handBackHeader(std::size_t result_bytes);

// Collects a hand-back as it arrives in pieces.
class HandBack {
 public:
  // The receiver reserves at most this much on the child's word.
  explicit HandBack(std::uint64_t most_bytes) : most_bytes_(most_bytes) {}

  void take(std::string_view bytes);
  // The length was read and exactly that many bytes followed.
  bool complete() const;
  std::string& result() { return result_; }

 private:
  std::uint64_t most_bytes_;
  std::string header_;
  std::uint64_t declared_ = 0;
  bool excess_ = false;
  std::string result_;
};

}  // namespace lumbrel
