// Threads for a decode: the cores the process may use, and a pool started and
// joined within one call.
#include "parallel/threads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <new>
#include <thread>

#include "common/test_hooks.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace orl::bmp {
namespace {

// Relaxed order is enough throughout, as the value guards no other data; it is atomic because a
// store may meet a decode's read on another thread.
std::atomic<std::size_t> g_bandBytes{kBandBytes};

}  // namespace

unsigned UsableCores() noexcept {
  unsigned cores = 0;
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0)
    cores = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // Still 0 when the affinity query failed or the platform has none. hardware_concurrency may
  // itself return 0, hence the floor of 1 below.
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max(1u, cores);
}

unsigned ThreadsFor(unsigned asked, std::uint64_t pictureBytes, int rows) noexcept {
  if (asked == 1 || rows <= 1) return 1;
  std::uint64_t n = asked == 0 ? UsableCores() : asked;
  n = std::min<std::uint64_t>(n, kMaxThreads);
  // With the default of 4 MiB, 4096 x 4096 pixels (64 MiB) allow 16 threads, while 1920 x 1080
  // (about 7.9 MiB) allow 1. A smaller picture gives 0 here, raised to 1 at the return.
  n = std::min<std::uint64_t>(n, pictureBytes / std::max<std::size_t>(1, g_bandBytes.load(std::memory_order_relaxed)));
  n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(rows));
  return static_cast<unsigned>(std::max<std::uint64_t>(1, n));
}

void SetMinBandBytes(std::size_t bytes) noexcept {
  g_bandBytes.store(bytes == 0 ? kBandBytes : bytes, std::memory_order_relaxed);
}

struct Helpers::Pool {
  std::unique_ptr<std::thread[]> threads;
};

Helpers::Helpers(unsigned count, void (*work)(void*), void* context) noexcept {
  if (count == 0) return;
  pool_ = new (std::nothrow) Pool;
  if (pool_ == nullptr) return;
  pool_->threads.reset(new (std::nothrow) std::thread[count]);
  if (!pool_->threads) return;
  // started_ moves on only once a thread runs, so Join never reaches an empty slot.
  for (; started_ < count; ++started_) {
    try {
      pool_->threads[started_] = std::thread(work, context);
    } catch (...) {
      break;  // std::system_error: no more threads now; those started do the work
    }
  }
}

void Helpers::Join() noexcept {
  if (pool_ == nullptr) return;
  // A joined thread is no longer joinable, so the destructor may call this again after RunJobs
  // has.
  for (unsigned i = 0; i < started_; ++i)
    if (pool_->threads[i].joinable()) pool_->threads[i].join();
}

Helpers::~Helpers() {
  // Must come before the delete: destroying a std::thread that is still joinable ends the program.
  Join();
  delete pool_;
}

void RunJobs(unsigned count, unsigned threads, void (*job)(void*, unsigned), void* context) noexcept {
  struct Queue {
    std::atomic<unsigned> next{0};
    unsigned count;
    void (*job)(void*, unsigned);
    void* context;
    static void Work(void* q) {
      auto& self = *static_cast<Queue*>(q);
      // fetch_add hands each index to one thread; each worker leaves on its first index past the
      // end.
      for (unsigned i; (i = self.next.fetch_add(1, std::memory_order_relaxed)) < self.count;) self.job(self.context, i);
    }
  } queue;
  queue.count = count;
  queue.job = job;
  queue.context = context;
  // The calling thread works too, hence the minus 1: 3 jobs on 8 threads start 2 helpers. Without
  // the test, a count of 0 would wrap round.
  const unsigned extra = count == 0 ? 0 : std::min(std::max(threads, 1u), count) - 1;
  // Declared after the queue, which lives on this stack frame, so the threads are joined before it
  // goes.
  Helpers helpers(extra, Queue::Work, &queue);
  Queue::Work(&queue);
  helpers.Join();
}

}  // namespace orl::bmp
