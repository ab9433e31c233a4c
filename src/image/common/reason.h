#pragma once

// The reason of a failure, in English, recorded on the thread that finds it and
// handed to the caller with the status.
#include <cstdio>  // MinGW: __MINGW_PRINTF_FORMAT

#include <orlevane/bmp.h>

namespace orl::bmp {

// Fail records the reason of the last failure on this thread and returns its
// status; a reason already recorded for the same failure (deeper down) is kept.
Status Fail(Status status, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
#ifdef __MINGW32__
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))  // the C99 printf, not the system's
#else
    __attribute__((format(printf, 2, 3)))
#endif
#endif
    ;
void ClearReason();
const char* Reason();
bool HasReason();

}  // namespace orl::bmp
