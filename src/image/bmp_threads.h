#pragma once

// Decoding on more than one core: how many threads a picture gets, and the threads
// themselves (std::thread only, every one joined before its owner returns).
#include <cstddef>
#include <cstdint>

namespace orl::bmp {

// The cores this process may run on: its CPU affinity where the platform says, else
// the hardware's thread count; at least 1.
unsigned UsableCores() noexcept;

// A band is given at least this many bytes of decoded picture (RGBA8). At 1024 x 1024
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

// Tests set a smaller band so that small pictures are split too; 0 restores kBandBytes.
void SetMinBandBytes(std::size_t bytes) noexcept;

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

#include "bmp_format.h"
#include "bmp_output.h"

namespace orl::bmp {

class Source;

// Decodes the uncompressed rows at the header's data offset into the rows of `plan`
// in bands of consecutive rows, one a job, on at most `threads` threads. Each band
// reads through a source of its own (Source::Share) and converts its rows through an
// output of its own; with one band (a stream, a source that cannot be shared) this
// is the decode on one thread. The pixels are byte for byte those of one thread, and
// a failure is the one a single thread meets first: the first failing band's, with
// its reason. No profile: a picture with one stays on one thread. `wide` and `bgra`
// as Output::Prepare takes them; the palette is in the order the rows are written.
Status DecodeBands(const Header& header, Source& source, std::size_t stride, const Palette& palette,
                   const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                   std::size_t pieceBytes) noexcept;

// A run-length stream decoded the same way: one pass follows the stream without
// writing to find where each band starts in it, then each band decodes its rows
// from there. False (and nothing written) when the stream ends before its last row
// or there is no memory: one thread then decodes it. Else `status` is the decode's.
bool DecodeRleBands(const Header& header, const std::uint8_t* stream, std::size_t size, const Palette& palette,
                    const OutputPlan& plan, bool wide, bool bgra, bool fileAlpha, unsigned threads,
                    Status& status) noexcept;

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
