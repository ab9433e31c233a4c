#pragma once

// Decoding on more than one core: how many threads a picture gets, and the threads
// themselves (std::thread only, every one joined before its owner returns).
#include <cstddef>
#include <cstdint>

namespace orl::bmp {

// The cores this process may run on: its CPU affinity where the platform says, else
// the hardware's thread count; at least 1.
unsigned UsableCores() noexcept;

// A band is given at least this many bytes of decoded picture (RGBA8; a test may
// lower it: SetMinBandBytes). At 1024 x 1024
// (4 MiB) bands of 1 MiB took the best decode from 1.65 to 1.05 ms but the median on
// a busy machine from 2.4 to 3.6 ms: a picture that small stays on one thread.
inline constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// A band reads its file in pieces of at most this many bytes (not kPieceBytes): with
// a buffer of 1 MiB a thread, the buffers' own page faults and their traffic through
// the caches cost more than the bands save (bench/threads_bench.cpp).
inline constexpr std::size_t kBandPieceBytes = std::size_t{64} << 10;

// However many the caller asks for, no decode starts more threads than this.
inline constexpr unsigned kMaxThreads = 256;

// The threads for a picture of `pictureBytes` (RGBA8) in `rows` rows when the caller
// asks for `asked` (0: UsableCores()): at most one a band of kBandBytes and one a
// row, at least 1.
unsigned ThreadsFor(unsigned asked, std::uint64_t pictureBytes, int rows) noexcept;

// Threads that each run `work(context)` once, started together and joined by the
// destructor. Any that cannot be started (no thread, no memory) are left out:
// Started() says how many run.
class Helpers {
 public:
  Helpers(unsigned count, void (*work)(void*), void* context) noexcept;
  ~Helpers();
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  unsigned Started() const { return started_; }
  // Waits for every thread; the destructor does it otherwise.
  void Join() noexcept;

 private:
  struct Pool;
  Pool* pool_ = nullptr;
  unsigned started_ = 0;
};

// Runs job(context, 0) to job(context, count - 1), each once, on the calling thread
// and at most `threads - 1` more, all joined before the return. Jobs go to whichever
// thread is free next, so a thread that could not be started leaves its jobs to the
// others. The jobs must not throw.
void RunJobs(unsigned count, unsigned threads, void (*job)(void*, unsigned), void* context) noexcept;

template <typename Job>
void RunJobs(unsigned count, unsigned threads, Job& job) noexcept {
  RunJobs(count, threads, [](void* c, unsigned i) { (*static_cast<Job*>(c))(i); }, &job);
}

}  // namespace orl::bmp
