// UTF-8 file names to the UTF-16 that Windows opens.
#include "common/utf16_name.h"

#ifdef _WIN32
#include <windows.h>

#include <new>

namespace orl::bmp {

std::unique_ptr<wchar_t[]> Utf16Name(const char* utf8) noexcept {
  // The length -1 makes the count include the ending 0, so even an empty name gives 1, and 0 means
  // failure.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(length)]);
  // The second call must fill exactly the length counted before.
  if (!wide || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.get(), length) != length)
    return nullptr;
  return wide;
}

}  // namespace orl::bmp
#endif
