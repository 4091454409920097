#pragma once

#include <string>
#include <string_view>

// The character checks of the details dialog, shared by the window and the command line.
namespace lumbrel {

// True when the text holds none of the characters forbidden in a database or login name
// (= \ ( ) / % blank ? $ ; , ' " tab NUL * > < | : #). Brackets and "&" pass.
bool CheckChar(std::string_view testchar);

// The text with every forbidden character removed, and "[" and "]" as well.
std::string filterChar(std::string S);

}  // namespace lumbrel
