#pragma once

// Windows opens Unicode file names as UTF-16; the library takes them in UTF-8.
#ifdef _WIN32
#include <memory>

namespace orl::bmp {

// The name in UTF-16, ended by a 0; null when it is not valid UTF-8 (such a name
// opens nothing) or without memory.
std::unique_ptr<wchar_t[]> Utf16Name(const char* utf8) noexcept;

}  // namespace orl::bmp
#endif
