// libFuzzer target: the encoder's round trip (encode_check.h) on a picture made
// from the input.
#include <cstddef>
#include <cstdint>

#include "encode_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orl::fuzz::CheckEncode(data, size);
  return 0;
}
