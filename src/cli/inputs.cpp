// Which files a command works on: the paths given, the files of the folders among
// them, and the paths of a list (a file or standard input).

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <utility>

#include "cli.h"

namespace orl::cli {
namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

bool Wanted(const fs::path& file, const InputOptions& options) {
  if (options.allFiles) return true;
  const std::string ext = Lower(file.extension().string());
  return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

bool Identify(const fs::path& path, FolderId& id) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// One walk of the folders named by the user, with the folders it never enters.
struct Walker {
  const InputOptions& options;
  std::vector<FolderId> skipped;
  std::vector<Input> found;

  // `relative`: the path under the top folder, built as the walk goes down.
  void Fail(const fs::path& path, std::string relative, const std::error_code& ec) {
    Input in;
    in.path = path.string();
    in.relative = std::move(relative);
    in.error = ec.message();
    found.push_back(std::move(in));
  }

  void Add(const fs::path& path, std::string relative) {
    Input in;
    in.path = path.string();
    in.relative = std::move(relative);
    found.push_back(std::move(in));
  }

  bool Skipped(const fs::path& folder) const {
    FolderId id;
    return !skipped.empty() && Identify(folder, id) && std::find(skipped.begin(), skipped.end(), id) != skipped.end();
  }

  // A folder's wanted files; a folder, file or link that cannot be read or followed
  // is an input of its own that fails with the system's reason. Links to folders are
  // not followed, and FIFOs, sockets and devices are no files.
  void Folder(const fs::path& folder, const std::string& relative) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      Fail(folder, relative.empty() ? "." : relative, ec);
      return;
    }
    const std::string prefix = relative.empty() ? "" : relative + "/";
    std::vector<std::pair<fs::path, std::string>> subfolders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code e;
      const fs::file_status own = it->symlink_status(e);
      if (fs::is_symlink(own)) {
        const fs::file_status target = fs::status(path, e);
        if (e && Wanted(path, options)) {
          Fail(path, prefix + path.filename().string(), e);
        } else if (!e && fs::is_regular_file(target) && Wanted(path, options)) {
          Add(path, prefix + path.filename().string());
        }
      } else if (fs::is_directory(own)) {
        if (options.recursive && !Skipped(path)) subfolders.emplace_back(path, prefix + path.filename().string());
      } else if (fs::is_regular_file(own) && Wanted(path, options)) {
        Add(path, prefix + path.filename().string());
      }
    }
    if (ec) Fail(folder, relative.empty() ? "." : relative, ec);
    for (const auto& [sub, subRelative] : subfolders) Folder(sub, subRelative);
  }
};

// The files of one folder (and of its subfolders when recursive), sorted by path.
void AddFolder(const fs::path& folder, const InputOptions& options, const std::vector<FolderId>& skipped,
               std::vector<Input>& inputs) {
  Walker walker{options, skipped, {}};
  walker.Folder(folder, "");
  std::sort(walker.found.begin(), walker.found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  std::move(walker.found.begin(), walker.found.end(), std::back_inserter(inputs));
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
