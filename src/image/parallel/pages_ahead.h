#pragma once

// The pages of the caller's rows made present ahead of a decode on one thread.
#include "output/output.h"

namespace orl::bmp {

class Helpers;

// While a decode that writes the rows of `plan` in stored order runs on the calling
// thread, up to `threads - 1` others make their pages present ahead of it, so that
// its writes do not wait for page faults one at a time. Where pages can be made
// present without writing them (Linux), that runs beside the decode; elsewhere the
// rows are touched before the constructor returns. The destructor stops and joins.
class PagesAhead {
 public:
  PagesAhead(const OutputPlan& plan, unsigned threads) noexcept;
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  struct State;

 private:
  State* state_ = nullptr;
  Helpers* helpers_ = nullptr;
};

}  // namespace orl::bmp
