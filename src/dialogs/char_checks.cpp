#include "dialogs/char_checks.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// The ordered list both checks share; filterChar also removes the two brackets at its end.
// Every entry is one ASCII byte, so a byte search never splits a UTF-8 character.
constexpr auto kForbidden = "=\\()/% ?$;,'\"\t\0*><|:#"sv;
constexpr auto kAlsoFiltered = "[]"sv;

}  // namespace

bool CheckChar(std::string_view testchar) {
  return std::none_of(kForbidden.begin(), kForbidden.end(),
                      [testchar](char c) { return testchar.find(c) != std::string_view::npos; });
}

std::string loginDetailsProblems(std::string_view loginName, std::string_view loginPassword) {
  std::string problems;
  if (!CheckChar(loginName)) {
    problems += std::string(kLoginNameCharsMessage) + kCrLf;
  }
  if (!CheckChar(loginPassword)) {
    problems += std::string(kLoginPasswordCharsMessage) + kCrLf;
  }
  return problems;
}

std::string filterChar(std::string S) {
  std::erase_if(S, [](char c) {
    return kForbidden.find(c) != std::string_view::npos ||
           kAlsoFiltered.find(c) != std::string_view::npos;
  });
  return S;
}

}  // namespace lumbrel
