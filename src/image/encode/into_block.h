#pragma once

// The whole file of an encoder (encode/encoder.h, encode/icon_encoder.h) into one
// block of memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <orlevane/bmp.h>

#include "common/reason.h"
#include "encode/sink.h"

namespace orl::bmp {

// The messages of a block's refusals: `noPlace` for a null out or outSize, `what`
// the file in "no memory for <what> of N bytes".
struct BlockWords {
  const char* noPlace;
  const char* what;
};

// `prepare(encoder)` checks the arguments and lays the file out on a new encoder
// (any class with Prepare's Status, FileSize and Write(Sink&)); the file is then
// written into a block of its size from `allocate`, which `release` frees again
// when the write fails. *out and *outSize are set on success only.
template <typename AnEncoder, typename PrepareFn>
Status EncodeIntoBlock(void** out, std::size_t* outSize, void* (*allocate)(std::size_t), void (*release)(void*),
                       const BlockWords& words, PrepareFn prepare) noexcept {
  if (out == nullptr || outSize == nullptr) return Fail(Status::InvalidArgument, "%s", words.noPlace);
  auto encoder = std::unique_ptr<AnEncoder>(new (std::nothrow) AnEncoder);
  if (!encoder) return Fail(Status::OutOfMemory, "no memory for the encoder");
  if (Status s = prepare(*encoder); s != Status::Ok) return s;
  const auto size = static_cast<std::size_t>(encoder->FileSize());
  auto* block = static_cast<std::uint8_t*>(allocate(size));
  if (block == nullptr) return Fail(Status::OutOfMemory, "no memory for %s of %zu bytes", words.what, size);
  Sink sink(block, size);
  if (Status s = encoder->Write(sink); s != Status::Ok) {
    release(block);
    return s;
  }
  *out = block;
  *outSize = size;
  return Status::Ok;
}

}  // namespace orl::bmp
