// Many files on many threads, their results written in the order of the files, a
// progress bar on a terminal, and a clean stop on Ctrl-C.

#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "cli.h"

namespace orl::cli {
namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The temporary files being written, for a second signal to remove: a slot is free
// (0), being filled (1) or holds a path (2).
constexpr int kTemporarySlots = 512;
constexpr std::size_t kTemporaryPathBytes = 4096;
std::atomic<int> gTemporaryState[kTemporarySlots];
char gTemporaryPath[kTemporarySlots][kTemporaryPathBytes];

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal) || none == SIGPIPE) return;
  // A second signal: the run ends now, and leaves no part of a file behind.
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (gTemporaryState[i].load() == 2) unlink(gTemporaryPath[i]);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

using Clock = std::chrono::steady_clock;

std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// "[#####.....] 1234/20000 files  5678 files/s  0:03 left", fitted to the terminal.
void DrawProgress(std::size_t done, std::size_t total, Clock::time_point start) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  char tail[128];
  if (done > 0 && rate > 0) {
    std::snprintf(tail, sizeof tail, " %zu/%zu files  %.0f files/s  %s left", done, total, rate,
                  Duration(static_cast<double>(total - done) / rate).c_str());
  } else {
    std::snprintf(tail, sizeof tail, " %zu/%zu files", done, total);
  }
  const int room = TerminalWidth() - 1 - static_cast<int>(std::strlen(tail)) - 2;
  const int barWidth = std::clamp(room, 0, 40);
  std::string line = "\r\x1b[K";
  if (barWidth >= 10) {
    const int filled = total == 0 ? barWidth : static_cast<int>(static_cast<double>(barWidth) * static_cast<double>(done) / static_cast<double>(total));
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(barWidth - filled), '.');
    line += ']';
  }
  line += tail;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void ClearProgress() {
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Dying of SIGPIPE in the middle of a write would leave a temporary file behind.
  std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return gStopSignal.load(); }

void RequestStop(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
}

int RegisterTemporary(const std::string& path) {
  if (path.size() >= kTemporaryPathBytes) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int free = 0;
    if (gTemporaryState[i].compare_exchange_strong(free, 1)) {
      std::memcpy(gTemporaryPath[i], path.c_str(), path.size() + 1);
      gTemporaryState[i].store(2);
      return i;
    }
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) gTemporaryState[slot].store(0);
}

void Write(std::FILE* file, const std::string& text) {
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() && errno == EPIPE) RequestStop(SIGPIPE);
}

unsigned DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t RunInOrder(std::size_t n, unsigned jobs, bool progress, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& emit) {
  // The workers mark items done without a lock; the calling thread is woken only for
  // the last item of the batch it waits for (or, with the bar, by its clock), not for
  // every item: small files are done faster than threads are switched.
  constexpr std::size_t kBatch = 16;
  std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[std::max<std::size_t>(n, 1)]);
  for (std::size_t i = 0; i < n; ++i) ready[i].store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> waitingFor{progress ? n : 0};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;  // workers still taking items (under the mutex)

  const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(n, 1)));
  std::vector<std::thread> workers;
  running = threads;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        if (StopSignal() != 0) break;
        const std::size_t i = next.fetch_add(1);
        if (i >= n) break;
        work(i);
        ready[i].store(true);
        done.fetch_add(1, std::memory_order_relaxed);
        if (waitingFor.load() == i) {
          std::lock_guard<std::mutex> lock(mutex);
          changed.notify_one();
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      changed.notify_one();
    });
  }

  const Clock::time_point start = Clock::now();
  Clock::time_point drawn{};
  bool shown = false;
  std::size_t emitted = 0;
  if (progress && n > 1) {
    DrawProgress(0, n, start);
    drawn = start;
    shown = true;
  }
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (progress) {
      // A terminal: emit in batches, at most ten times a second, and redraw the bar.
      changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; });
    } else {
      // The first item not done is `emitted`; a later one of its batch may be done
      // already, and then the wait is for `emitted` itself.
      std::size_t last = std::min(n, emitted + kBatch) - (emitted < n ? 1 : 0);
      if (last < n && ready[last].load()) last = emitted;
      waitingFor.store(last);
      changed.wait_for(lock, std::chrono::milliseconds(200),
                       [&] { return running == 0 || (last < n && ready[last].load()); });
    }
    const bool finished = running == 0;
    lock.unlock();
    std::size_t until = emitted;
    while (until < n && ready[until].load()) ++until;
    if (until > emitted && shown) {
      ClearProgress();
      shown = false;
    }
    for (; emitted < until; ++emitted) emit(emitted);
    if (progress && !finished && n > 1 && (Clock::now() - drawn > std::chrono::milliseconds(90) || !shown)) {
      std::fflush(stdout);
      DrawProgress(done.load(std::memory_order_relaxed), n, start);
      drawn = Clock::now();
      shown = true;
    }
    lock.lock();
    // Once every worker is gone everything started is done and emitted; after a stop
    // the rest never starts.
    if (finished) break;
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
  if (shown) ClearProgress();
  std::fflush(stdout);
  return emitted;
}

}  // namespace orl::cli
