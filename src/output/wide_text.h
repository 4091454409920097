#pragma once

#include <string>

namespace lumbrel {

// UTF-8 to UTF-16 and back, for the wide ODBC calls: the narrow ones would let the driver
// manager read our UTF-8 as ISO-8859-1, and Chinese names and passwords would arrive garbled.
// Invalid UTF-8 throws LumbrelError; an unpaired surrogate from the driver becomes U+FFFD.
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);

}  // namespace lumbrel
