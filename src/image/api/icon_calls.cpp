// The icon and cursor functions of the C++ interface: to a file, to memory. Each
// keeps its failure's reason for EncodeMessage, as the other encode functions do.
#include <orlevane/bmp.h>

#include <memory>
#include <new>
#include <vector>

#include "common/reason.h"
#include "encode/icon_encoder.h"
#include "encode/message.h"
#include "encode/temporary_file.h"

namespace orl::bmp {
namespace {

// Writes a set of icon or cursor entries as one file, either on disk or in a vector. Both paths
// let an IconEncoder prepare the entries first, ask it for the file's size, and then write through
// a Sink. The result reaches the caller only at the end, by Commit or by a swap, so a failure on
// the way delivers nothing. The public functions wrap this in StartEncode and FinishEncode.
Status IconToFile(const char* filenameUtf8, const IconEntry* entries, std::uint32_t count, bool cursor) noexcept {
  if (filenameUtf8 == nullptr || *filenameUtf8 == '\0') return Fail(Status::InvalidArgument, "no file name");
  auto encoder = std::unique_ptr<IconEncoder>(new (std::nothrow) IconEncoder);
  if (!encoder) return Fail(Status::OutOfMemory, "no memory for the encoder");
  if (Status s = encoder->Prepare(entries, count, cursor); s != Status::Ok) return s;
  // Made after Prepare, so entries that are refused never lead to a file being opened.
  TemporaryFile file(filenameUtf8);
  Writer* writer = file.Open(encoder->FileSize());
  if (writer == nullptr) return Fail(Status::WriteFailed, "%s cannot be made", filenameUtf8);
  Sink sink(*writer);
  if (Status s = encoder->Write(sink); s != Status::Ok) return s;  // the temporary file goes with `file`
  return file.Commit() ? Status::Ok : Fail(Status::WriteFailed, "%s cannot be put in place", filenameUtf8);
}

Status IconToVector(std::vector<std::uint8_t>& out, const IconEntry* entries, std::uint32_t count,
                    bool cursor) noexcept {
  auto encoder = std::unique_ptr<IconEncoder>(new (std::nothrow) IconEncoder);
  if (!encoder) return Fail(Status::OutOfMemory, "no memory for the encoder");
  if (Status s = encoder->Prepare(entries, count, cursor); s != Status::Ok) return s;
  std::vector<std::uint8_t> bytes;
  try {
    // The size is known only after Prepare; the exception is caught because the function is
    // noexcept.
    bytes.resize(static_cast<std::size_t>(encoder->FileSize()));
  } catch (...) {
    return Fail(Status::OutOfMemory, "no memory for an icon of %llu bytes",
                static_cast<unsigned long long>(encoder->FileSize()));
  }
  Sink sink(bytes.data(), bytes.size());
  if (Status s = encoder->Write(sink); s != Status::Ok) return s;
  // Reached only after a full write, so `out` keeps its old contents on any failure.
  out.swap(bytes);
  return Status::Ok;
}

}  // namespace

Status EncodeIconFile(const char* filenameUtf8, const IconEntry* entries, std::uint32_t count, bool cursor) noexcept {
  StartEncode();
  return FinishEncode(IconToFile(filenameUtf8, entries, count, cursor));
}

Status EncodeIconMemory(std::vector<std::uint8_t>& out, const IconEntry* entries, std::uint32_t count,
                        bool cursor) noexcept {
  StartEncode();
  return FinishEncode(IconToVector(out, entries, count, cursor));
}

}  // namespace orl::bmp
