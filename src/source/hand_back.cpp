/*
 * Frames a child's result with its length as eight bytes in the machine's own byte order, which
 * works because handBackHeader and take both copy it with memcpy. take fills the header first,
 * however the pieces split it, then appends result bytes up to the declared count.
 */
#include "source/hand_back.h"

#include <algorithm>
#include <cstring>

namespace lumbrel {
namespace {

constexpr std::size_t kHeaderBytes = sizeof(std::uint64_t);

}  // namespace

std::string handBackHeader(std::size_t result_bytes) {
  const auto length = static_cast<std::uint64_t>(result_bytes);
  std::string header(kHeaderBytes, '\0');
  std::memcpy(header.data(), &length, kHeaderBytes);
  return header;
}

void HandBack::take(std::string_view bytes) {
  if (header_.size() < kHeaderBytes) {
    const std::size_t part = std::min(kHeaderBytes - header_.size(), bytes.size());
    header_.append(bytes.substr(0, part));
    bytes.remove_prefix(part);
    if (header_.size() == kHeaderBytes) {
      std::memcpy(&declared_, header_.data(), kHeaderBytes);
      result_.reserve(static_cast<std::size_t>(std::min(declared_, most_bytes_)));
    }
  }
  // Until the header is whole, every byte of a piece goes into it, so this only ever sees result
  // bytes. A piece that would overrun is dropped whole, and complete() stays false from then on.
  if (result_.size() + bytes.size() > declared_) {
    excess_ = true;  // more than announced: not a result this side can trust
    return;
  }
  result_.append(bytes);
}

bool HandBack::complete() const {
  return header_.size() == kHeaderBytes && !excess_ && result_.size() == declared_;
}

}  // namespace lumbrel
