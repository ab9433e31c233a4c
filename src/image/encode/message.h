#pragma once

// Why the calling thread's last encode failed. Each public encode call begins with
// StartEncode and returns through FinishEncode, which keeps the reason of a failure
// (recorded with Fail, common/reason.h) for EncodeMessage, or "" on success.
#include <orlevane/bmp.h>

namespace orl::bmp {

void StartEncode() noexcept;
Status FinishEncode(Status status) noexcept;

// A short name of a kind for reasons: "pal4", "rle8", "rgb24", ...
const char* KindName(Kind kind) noexcept;

// The reason FinishEncode kept last on this thread.
const char* LastEncodeMessage() noexcept;

}  // namespace orl::bmp
