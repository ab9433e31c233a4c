// Start-up to the first frame: the time from starting the program to the moment
// its window shows the scene's grey background, for orlevane and for a bare GLFW
// program that opens the same window and swaps once. The window is watched every
// millisecond from this process.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "XWindows.h"
#include "benches.h"

extern char** environ;

namespace orl::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Orlevane";
constexpr auto kPoll = std::chrono::microseconds(1000);
constexpr auto kFrameTimeout = std::chrono::seconds(30);
constexpr auto kExitTimeout = std::chrono::seconds(10);

// Windows come and go under the watcher's feet; their errors are expected.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Window FindByTitle(Display* display, Window window) { return x11::FindByName(display, window, kTitle); }

using x11::AskToClose;
using x11::ShowsFrame;

// Starts `binary` in the source folder (where data/ is), its output dropped.
bool Spawn(const char* binary, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, ORL_SOURCE_DIR);
  char* argv[] = {const_cast<char*>(binary), nullptr};
  const int error = posix_spawn(&pid, binary, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0;
}

// Waits for the child to end; kills it when it does not within the time-out.
void Reap(pid_t pid) {
  const auto deadline = Clock::now() + kExitTimeout;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Starts `binary` and waits for its first frame; on success `seconds` is the time
// from the start to the frame, and the program has been closed again.
bool LaunchOnce(Display* display, const char* binary, double& seconds, const char*& error) {
  const Window root = DefaultRootWindow(display);
  // A window left over from an earlier launch would be taken for this one's.
  const auto clearDeadline = Clock::now() + kExitTimeout;
  while (FindByTitle(display, root) != 0 && Clock::now() < clearDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  pid_t pid = 0;
  const auto start = Clock::now();
  if (!Spawn(binary, pid)) {
    error = "cannot start the program";
    return false;
  }
  Window window = 0;
  bool seen = false;
  auto shown = start;
  while (!seen && Clock::now() - start < kFrameTimeout) {
    if (window == 0) window = FindByTitle(display, root);
    seen = window != 0 && ShowsFrame(display, window);
    if (seen) shown = Clock::now();
    else std::this_thread::sleep_for(kPoll);
  }
  if (!seen) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    error = "no frame within 30 s";
    return false;
  }
  seconds = std::chrono::duration<double>(shown - start).count();
  AskToClose(display, window);
  Reap(pid);
  return true;
}

// Each iteration launches both programs, in turns, so that both see the same
// state of the machine. The benchmark's time is orlevane's; the bare program's
// time and orlevane's extra time over it are counters.
void BM_Startup(benchmark::State& state) {
  const char* const binaries[2] = {ORL_APP_BINARY, ORL_BARE_BINARY};
  for (const char* binary : binaries) {
    if (access(binary, X_OK) != 0) {
      state.SkipWithError("binary not built");
      return;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no display (is DISPLAY set?)");
    return;
  }
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  double total[2] = {0, 0};
  std::int64_t turn = 0;
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    const char* error = nullptr;
    for (int k = 0; k < 2 && error == nullptr; ++k) {
      const auto which = static_cast<std::size_t>((k + turn) % 2);
      if (!LaunchOnce(display, binaries[which], seconds[which], error)) state.SkipWithError(error);
    }
    if (error != nullptr) break;
    state.SetIterationTime(seconds[0]);
    total[0] += seconds[0];
    total[1] += seconds[1];
    ++turn;
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  if (turn == 0) return;
  const double n = static_cast<double>(turn);
  state.counters["bare_ms"] = total[1] * 1e3 / n;
  state.counters["extra_ms"] = (total[0] - total[1]) * 1e3 / n;
}

}  // namespace

void RegisterStartupBenchmarks() {
  // Each repetition is one launch of each program. A launch's time varies by tens of
  // milliseconds with the load on the machine, so the best launch is reported
  // beside the median.
  benchmark::RegisterBenchmark("startup/first_frame", BM_Startup)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(31)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace orl::bench
