// The reason of a failure, in English, recorded where the failure is found and
// handed to the caller with its status.
#include <cstdarg>
#include <cstdio>

#include "common/reason.h"

namespace orl::bmp {
namespace {

thread_local char t_reason[256];
thread_local bool t_hasReason = false;

}  // namespace

Status Fail(Status status, const char* format, ...) {
  if (t_hasReason) return status;
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_reason, sizeof t_reason, format, args);
  va_end(args);
  t_hasReason = true;
  return status;
}

void ClearReason() {
  t_reason[0] = '\0';
  t_hasReason = false;
}

const char* Reason() { return t_reason; }
bool HasReason() { return t_hasReason; }

}  // namespace orl::bmp
