// Why the calling thread's last encode failed. The encoder records its reasons as
// the decoder does (Fail, first one wins); each public call starts afresh and ends
// by keeping the reason, or "" on success, in a buffer of the thread's own.
#include "encode/message.h"

#include <cstdio>

#include "common/reason.h"

namespace orl::bmp {
namespace {

thread_local char t_encodeMessage[256];

}  // namespace

void StartEncode() noexcept { ClearReason(); }

Status FinishEncode(Status status) noexcept {
  if (status == Status::Ok)
    t_encodeMessage[0] = '\0';
  else
    std::snprintf(t_encodeMessage, sizeof t_encodeMessage, "%s", HasReason() ? Reason() : StatusName(status));
  ClearReason();
  return status;
}

const char* LastEncodeMessage() noexcept { return t_encodeMessage; }

const char* KindName(Kind kind) noexcept {
  switch (kind) {
    case Kind::Auto: return "auto";
    case Kind::Pal1: return "pal1";
    case Kind::Pal4: return "pal4";
    case Kind::Pal8: return "pal8";
    case Kind::Rle4: return "rle4";
    case Kind::Rle8: return "rle8";
    case Kind::Rgb555: return "rgb555";
    case Kind::Rgb565: return "rgb565";
    case Kind::Rgb24: return "rgb24";
    case Kind::Rgb32: return "rgb32";
    case Kind::Rgba32: return "rgba32";
    case Kind::Pal2: return "pal2";
  }
  return "unknown";
}

}  // namespace orl::bmp
