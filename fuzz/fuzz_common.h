#pragma once

// What the fuzz targets share: a check that aborts with its condition, the pixel
// bound of the pictures they decode, and a stream that gives one byte a call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orl::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzzer: check failed: %s\n", what);
  std::abort();
}

#define CHECK(cond)                        \
  do {                                     \
    if (!(cond)) ::orl::fuzz::Fail(#cond); \
  } while (0)

// A few bytes of run-length stream can claim a picture of up to 2^28 pixels, and
// decoding it writes all of them. Such inputs take the fuzzer a second each and
// teach it nothing that a small picture does not; the sweep test decodes one.
inline constexpr long long kMaxFuzzPixels = 1 << 20;

// A stream over the input that gives one byte a call.
struct OneByteStream {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  static std::size_t Read(void* user, void* into, std::size_t n) {
    auto* s = static_cast<OneByteStream*>(user);
    if (n == 0 || s->at == s->size) return 0;
    *static_cast<std::uint8_t*>(into) = s->data[s->at++];
    return 1;
  }
};

}  // namespace orl::fuzz
