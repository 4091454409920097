#pragma once

#include <string>
#include <string_view>

// The character checks of the details dialog, shared by the window and the command line.
namespace lumbrel {

// True when the text holds none of the characters forbidden in a database or login name
// (= \ ( ) / % blank ? $ ; , ' " tab NUL * > < | : #). Brackets and "&" pass.
bool CheckChar(std::string_view testchar);

inline constexpr const char* kLoginNameCharsMessage = "要生成的SQL数据库登陆名称含不合法字符";
inline constexpr const char* kLoginPasswordCharsMessage = "要生成的SQL数据库登陆密码含不合法字符";

// The character checks of the login name and password, as the details dialog makes them: one
// line (ended by CR LF) per value that fails CheckChar, the login name first; empty when both
// pass. A value that fails would be changed by run control's cleaning (quotes, NUL and blanks
// removed), so it is refused instead, wherever it comes from.
std::string loginDetailsProblems(std::string_view loginName, std::string_view loginPassword);

// The text with every forbidden character removed, and "[" and "]" as well.
std::string filterChar(std::string S);

}  // namespace lumbrel
