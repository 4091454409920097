#include "source/hand_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbrel {
namespace {

// Feeds the bytes in pieces of `piece` bytes.
HandBack receive(const std::string& bytes, std::size_t piece, std::uint64_t most = 1 << 20) {
  HandBack hand_back(most);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    hand_back.take(std::string_view(bytes).substr(at, piece));
  }
  return hand_back;
}

TEST(HandBack, AWholeResultArrivesInAnyPieces) {
  std::string result(70000, '\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char>(i * 13);
  }
  const std::string sent = handBackHeader(result.size()) + result;
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096}, sent.size()}) {
    HandBack hand_back = receive(sent, piece);
    EXPECT_TRUE(hand_back.complete()) << piece;
    EXPECT_EQ(hand_back.result(), result) << piece;
  }
  // Announcing more than the receiver reserves is no reason to refuse the bytes.
  HandBack small_reserve = receive(sent, 4096, 16);
  EXPECT_TRUE(small_reserve.complete());
  EXPECT_EQ(small_reserve.result(), result);
}

TEST(HandBack, AnEmptyResultIsWhole) {
  HandBack hand_back = receive(handBackHeader(0), 8);
  EXPECT_TRUE(hand_back.complete());
  EXPECT_TRUE(hand_back.result().empty());
}

TEST(HandBack, WhatIsNotExactlyTheAnnouncedResultIsNotWhole) {
  const std::string header = handBackHeader(5);
  const std::vector<std::string> cases = {
      "",                   // nothing at all
      header.substr(0, 7),  // cut inside the length
      header,               // the length and nothing after it
      header + "abcd",      // one byte short
      header + "abcdef",    // one byte too many
      header + "abcde" + header,
  };
  for (const std::string& sent : cases) {
    EXPECT_FALSE(receive(sent, 2).complete()) << sent.size();
    EXPECT_FALSE(receive(sent, 1000).complete()) << sent.size();
  }
}

}  // namespace
}  // namespace lumbrel
