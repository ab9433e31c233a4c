// Which files a command works on: the paths given, the files of the folders among
// them, and the paths of a list (a file or standard input).

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cli.h"

namespace orl::cli {
namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Whether a folder's entry named `name` is taken: its extension (as a path's, so not
// the whole name of ".bmp") one of the options', in any case.
bool Wanted(const std::string& name, const InputOptions& options) {
  if (options.allFiles) return true;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  const std::string ext = Lower(name.substr(dot));
  return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

bool Identify(const std::string& path, FolderId& id) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// A folder to read, and its path under the top folder.
using Pending = std::pair<std::string, std::string>;

std::string Join(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path += name;
}

bool ByPath(const Input& a, const Input& b) { return a.path < b.path; }

// One walk of a folder named by the user, with the folders it never enters: each
// folder read on its own, on up to `threads` threads at once (a folder's files are
// few next to a tree's), and its files sorted by path there.
struct Walker {
  const InputOptions& options;
  const std::vector<FolderId>& skipped;
  std::vector<std::vector<Input>> found;  // a folder's files each
  std::vector<Pending> pending;
  unsigned busy = 0;  // folders being read
  std::mutex mutex;
  std::condition_variable changed;

  static void Add(std::vector<Input>& out, std::string path, std::string relative, int error = 0) {
    Input in;
    in.path = std::move(path);
    in.relative = std::move(relative);
    if (error != 0) in.error = std::strerror(error);
    out.push_back(std::move(in));
  }

  bool Skipped(const std::string& folder) const {
    FolderId id;
    return !skipped.empty() && Identify(folder, id) && std::find(skipped.begin(), skipped.end(), id) != skipped.end();
  }

  // A folder's wanted files and its subfolders; a folder, file or link that cannot
  // be read or followed is an input of its own that fails with the system's reason.
  // Links to folders are not followed, and FIFOs, sockets and devices are no files.
  // The kinds come from the folder's entries, without a stat a file (but links).
  void Folder(const std::string& folder, const std::string& relative, std::vector<Input>& out,
              std::vector<Pending>& subfolders) const {
    const std::string self = relative.empty() ? "." : relative;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      Add(out, folder, self, errno);
      return;
    }
    const std::string prefix = relative.empty() ? "" : relative + "/";
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) Add(out, folder, self, errno);
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      std::string path = Join(folder, name);
      unsigned char type = entry->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN) type = lstat(path.c_str(), &st) != 0 ? type : static_cast<unsigned char>(IFTODT(st.st_mode));
      if (type == DT_LNK) {
        if (!Wanted(name, options)) continue;
        if (stat(path.c_str(), &st) != 0) {
          Add(out, std::move(path), prefix + name, errno);
        } else if (S_ISREG(st.st_mode)) {
          Add(out, std::move(path), prefix + name);
        }
      } else if (type == DT_DIR) {
        if (options.recursive && !Skipped(path)) subfolders.emplace_back(std::move(path), prefix + name);
      } else if (type == DT_REG && Wanted(name, options)) {
        Add(out, std::move(path), prefix + name);
      }
    }
    closedir(dir);
  }

  // Takes folders until none is left and none is being read (which could add more).
  void Work() {
    std::vector<Input> files;
    std::vector<Pending> subfolders;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !pending.empty() || busy == 0; });
      if (pending.empty()) break;
      const Pending next = std::move(pending.back());
      pending.pop_back();
      ++busy;
      lock.unlock();
      Folder(next.first, next.second, files, subfolders);
      std::sort(files.begin(), files.end(), ByPath);
      lock.lock();
      --busy;
      if (!files.empty()) found.push_back(std::move(files));
      std::move(subfolders.begin(), subfolders.end(), std::back_inserter(pending));
      files = {};
      subfolders.clear();
      changed.notify_all();
    }
  }
};

// Sorted runs that follow one another once ordered by their first paths (one a
// folder, as a walk's runs mostly are) joined end to end; false, with `runs` as
// they were, when any two of them overlap.
bool Joined(std::vector<std::vector<Input>>& runs, std::vector<Input>& out) {
  std::vector<std::vector<Input>*> order;
  std::size_t total = 0;
  for (std::vector<Input>& run : runs) {
    if (run.empty()) continue;
    order.push_back(&run);
    total += run.size();
  }
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return ByPath(a->front(), b->front()); });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (!ByPath(order[i - 1]->back(), order[i]->front())) return false;
  }
  out.reserve(total);
  for (std::vector<Input>* run : order) std::move(run->begin(), run->end(), std::back_inserter(out));
  return true;
}

// Sorted runs merged into one.
std::vector<Input> Merged(std::vector<std::vector<Input>> runs) {
  if (std::vector<Input> joined; Joined(runs, joined)) return joined;
  while (runs.size() > 1) {
    std::vector<std::vector<Input>> next;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      std::vector<Input> both;
      both.reserve(runs[i].size() + runs[i + 1].size());
      std::merge(std::make_move_iterator(runs[i].begin()), std::make_move_iterator(runs[i].end()),
                 std::make_move_iterator(runs[i + 1].begin()), std::make_move_iterator(runs[i + 1].end()),
                 std::back_inserter(both), ByPath);
      next.push_back(std::move(both));
    }
    if (runs.size() % 2 == 1) next.push_back(std::move(runs.back()));
    runs = std::move(next);
  }
  return runs.empty() ? std::vector<Input>{} : std::move(runs.front());
}

// The files of one folder (and of its subfolders when recursive), sorted by path.
void AddFolder(const std::string& folder, const InputOptions& options, const std::vector<FolderId>& skipped,
               std::vector<Input>& inputs) {
  Walker walker{options, skipped, {}, {}, 0, {}, {}};
  std::vector<Input> files;
  walker.Folder(folder, "", files, walker.pending);
  std::sort(files.begin(), files.end(), ByPath);
  walker.found.push_back(std::move(files));
  // More threads only where there are subfolders to share out.
  std::vector<std::thread> helpers;
  const unsigned threads = std::max(1u, options.threads);
  for (unsigned t = 1; t < threads && t < walker.pending.size() + 1; ++t) helpers.emplace_back([&] { walker.Work(); });
  walker.Work();
  for (std::thread& helper : helpers) helper.join();
  std::vector<Input> sorted = Merged(std::move(walker.found));
  if (inputs.empty()) {
    inputs = std::move(sorted);
  } else {
    std::move(sorted.begin(), sorted.end(), std::back_inserter(inputs));
  }
}

// A path named by the user: a folder gives its files, anything else is itself (the
// reader then says what is wrong with it). `fromList`: a relative path keeps its
// folders in `relative`, as find and xargs hand them out.
void AddPath(const std::string& path, bool fromList, const InputOptions& options,
             const std::vector<FolderId>& skipped, std::vector<Input>& inputs) {
  std::error_code ec;
  if (path != "-" && fs::is_directory(path, ec)) {
    AddFolder(path, options, skipped, inputs);
    return;
  }
  Input in;
  in.path = path;
  const fs::path p = fs::path(path).lexically_normal();
  const bool climbs = std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
  in.relative = fromList && p.is_relative() && !climbs ? p.string() : fs::path(path).filename().string();
  inputs.push_back(std::move(in));
}

}  // namespace

bool CollectInputs(const InputOptions& options, std::vector<Input>& inputs, std::string& error) {
  std::vector<FolderId> skipped;
  for (const std::string& folder : options.skipFolders) {
    FolderId id;
    if (Identify(folder, id)) skipped.push_back(id);
  }
  for (const std::string& path : options.paths) AddPath(path, false, options, skipped, inputs);
  if (options.filesFrom.empty()) return true;

  std::string list;
  if (options.filesFrom == "-") {
    list.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read the list of files from standard input";
      return false;
    }
  } else {
    std::ifstream file(options.filesFrom, std::ios::binary);
    if (!file) {
      error = "cannot read the list of files " + options.filesFrom + ": " + std::strerror(errno);
      return false;
    }
    list.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const char end = options.nulSeparated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t stop = list.find(end, start);
    if (stop == std::string::npos) stop = list.size();
    std::string path = list.substr(start, stop - start);
    if (!options.nulSeparated && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) AddPath(path, true, options, skipped, inputs);
    start = stop + 1;
  }
  return true;
}

}  // namespace orl::cli
