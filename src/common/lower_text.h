#pragma once

#include <string>
#include <string_view>

namespace lumbrel {

// The text in lower case, letter by letter over the whole of Unicode (as the view translation
// lowers query texts); bytes that are not valid UTF-8 pass through unchanged.
std::string lowerText(std::string_view text);

}  // namespace lumbrel
