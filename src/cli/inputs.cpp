// Which files a command works on: the paths given, the files of the folders among
// them, and the paths of a list (a file or standard input).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "cli.h"

namespace orl::cli {
namespace fs = std::filesystem;

namespace {

bool Wanted(const fs::path& file, const InputOptions& options) {
  if (options.allFiles) return true;
  const std::string ext = Lower(file.extension().string());
  return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

Input FolderError(const fs::path& folder, const std::error_code& ec) {
  Input in;
  in.path = folder.string();
  in.relative = folder.filename().string();
  in.error = "the folder cannot be read: " + ec.message();
  return in;
}

// Walks a folder with either iterator; a folder that cannot be read, or stops being
// readable half-way, adds one failing input for itself after what was found.
template <typename Iterator>
void Walk(const fs::path& folder, const InputOptions& options, std::vector<Input>& found, Iterator it) {
  std::error_code ec;
  for (; it != Iterator(); it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e) && Wanted(it->path(), options)) {
      Input in;
      in.path = it->path().string();
      in.relative = it->path().lexically_relative(folder).string();
      found.push_back(std::move(in));
    }
  }
  if (ec) {
    found.push_back(FolderError(folder, ec));
  }
}

// The files of one folder (and of its subfolders when recursive), sorted by path.
void AddFolder(const fs::path& folder, const InputOptions& options, std::vector<Input>& inputs) {
  std::vector<Input> found;
  std::error_code ec;
  if (options.recursive) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    Walk(folder, options, found, ec ? fs::recursive_directory_iterator() : std::move(it));
  } else {
    fs::directory_iterator it(folder, ec);
    Walk(folder, options, found, ec ? fs::directory_iterator() : std::move(it));
  }
  std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  if (ec) {
    found.push_back(FolderError(folder, ec));
  }
  std::move(found.begin(), found.end(), std::back_inserter(inputs));
}

// A path named by the user: a folder gives its files, anything else is itself (the
// decoder then says what is wrong with it). `fromList`: a relative path keeps its
// folders in `relative`, as find and xargs hand them out.
void AddPath(const std::string& path, bool fromList, const InputOptions& options, std::vector<Input>& inputs) {
  std::error_code ec;
  if (path != "-" && fs::is_directory(path, ec)) {
    AddFolder(path, options, inputs);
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
  for (const std::string& path : options.paths) AddPath(path, false, options, inputs);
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
    if (!path.empty()) AddPath(path, true, options, inputs);
    start = stop + 1;
  }
  return true;
}

}  // namespace orl::cli
