// How much memory the jobs of a run may hold at once, and waiting for a share of it.

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "cli.h"

namespace orl::cli {

std::uint64_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{4} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

bool ParseMemory(const std::string& text, std::uint64_t& bytes) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double number = std::strtod(start, &end);
  if (end == start || !std::isfinite(number) || number <= 0) return false;
  const std::string unit = Lower(end);
  double scale = 0;
  if (unit.empty() || unit == "b") {
    scale = 1;
  } else if (unit == "k" || unit == "kb" || unit == "kib") {
    scale = 1024.0;
  } else if (unit == "m" || unit == "mb" || unit == "mib") {
    scale = 1024.0 * 1024;
  } else if (unit == "g" || unit == "gb" || unit == "gib") {
    scale = 1024.0 * 1024 * 1024;
  } else if (unit == "t" || unit == "tb" || unit == "tib") {
    scale = 1024.0 * 1024 * 1024 * 1024;
  } else {
    return false;
  }
  const double value = number * scale;
  if (value < 1 || value > 1e18) return false;
  bytes = static_cast<std::uint64_t>(value);
  return true;
}

MemoryBudget::Share::Share(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
  if (budget_ == nullptr) return;
  std::unique_lock<std::mutex> lock(budget_->mutex_);
  // Shares are given in the order they are asked for, so that a large one is not
  // passed over for ever; one larger than the whole limit waits until nothing is held.
  const std::uint64_t ticket = budget_->nextTicket_++;
  budget_->freed_.wait(lock, [&] {
    return ticket == budget_->serving_ &&
           (budget_->used_ == 0 || (budget_->used_ + bytes_ <= budget_->limit_ && bytes_ <= budget_->limit_));
  });
  ++budget_->serving_;
  budget_->used_ += bytes_;
  lock.unlock();
  budget_->freed_.notify_all();
}

MemoryBudget::Share::~Share() {
  if (budget_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    budget_->used_ -= bytes_;
  }
  budget_->freed_.notify_all();
}

}  // namespace orl::cli
