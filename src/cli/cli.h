#pragma once

// Pieces of orlevane-bmp shared between its files: outcomes, the inputs it is given,
// the parallel runner and its memory budget.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <orlevane/bmp.h>

namespace orl::cli {

using orl::bmp::Status;

// A status and, unless it is Ok, why.
struct Outcome {
  Outcome() = default;
  Outcome(Status s, std::string m) : status(s), message(std::move(m)) {}
  Status status = Status::Ok;
  std::string message;
  std::string note;  // said of a success too ("alpha flattened on #ffffff")
  bool ok() const { return status == Status::Ok; }
};

// ASCII lower case, for file name extensions.
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// --- Inputs (inputs.cpp)

// What folder runs take by default: every file the tool reads, in any case.
inline const std::vector<std::string> kReadExtensions = {".bmp", ".dib", ".ico", ".cur", ".png"};

struct InputOptions {
  std::vector<std::string> paths;   // files and folders; "-" is standard input
  bool recursive = false;           // folders: their subfolders too
  bool allFiles = false;            // folders: every regular file, not only the extensions below
  std::vector<std::string> extensions = kReadExtensions;  // lower case; matched in any case
  std::string filesFrom;            // a list of paths, "-" for standard input; "" for none
  bool nulSeparated = false;        // the list's paths end with NUL instead of a newline
  std::vector<std::string> skipFolders;  // never entered (the output folder of a run)
  unsigned threads = 1;             // folders read at once in a recursive walk
};

struct Input {
  std::string path;      // as named, or as found under a folder
  std::string relative;  // its path under the folder it was found in, else its name
  std::string error;     // what could not be read or followed; the input fails with this
};

// The inputs in their order: arguments first, then the list; a folder's files sorted
// by path, with a failing input for each folder, file or link of it that cannot be
// read or followed. False, with `error` set, when the list cannot be read.
bool CollectInputs(const InputOptions& options, std::vector<Input>& inputs, std::string& error);

// --- Running many files (runner.cpp)

// SIGINT, SIGTERM and SIGHUP from now on only ask the runner to stop, and a second
// one ends the program at once, removing the temporary files being written; SIGPIPE
// is ignored, and a write to a closed pipe asks to stop instead.
void InstallStopHandlers();
// The signal that asked to stop, 0 when none did.
int StopSignal();
// Stops as that signal would (standard output's reader went away: SIGPIPE).
void RequestStop(int signal);
// Writes all of `text` to `file`; a closed pipe asks to stop.
void Write(std::FILE* file, const std::string& text);
// How many cores this process may run on.
unsigned DefaultJobs();

// Temporary files being written, removed by a second stop signal. Register returns
// a slot (-1 when all are taken), which Unregister frees.
int RegisterTemporary(const std::string& path);
void UnregisterTemporary(int slot);

// Runs work(i) for every i below n on `jobs` threads and calls emit(i) on the calling
// thread for i = 0, 1, 2 ... in that order, each as soon as it and all before it are
// done. After a stop signal no new item starts; those under way finish and are
// emitted. With `progress`, a bar on standard error (cleared before each emit and at
// the end). Returns how many items were done.
std::size_t RunInOrder(std::size_t n, unsigned jobs, bool progress, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& emit);

// --- Memory (budget.cpp)

// Half the machine's memory.
std::uint64_t DefaultMemoryLimit();
// "512M", "4G", "1.5GiB", "100000" (bytes); false when it is none of these.
bool ParseMemory(const std::string& text, std::uint64_t& bytes);

// The memory the jobs of a run may hold at once: a job waits until its share fits
// beside the others', and one larger than the limit waits to run alone. A job holds
// one share at a time, so waiting never blocks a job that holds one.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  // Holds `bytes` of the budget while it lives (null budget: none).
  class Share {
   public:
    Share(MemoryBudget* budget, std::uint64_t bytes);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    MemoryBudget* budget_;
    std::uint64_t bytes_;
  };

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::uint64_t nextTicket_ = 0, serving_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace orl::cli
