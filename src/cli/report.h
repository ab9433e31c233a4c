#pragma once

// What the commands print: a line or a JSON object a file, and the summary of a run;
// the inputs of a command and how many run at once.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"

namespace orl::cli {

using nlohmann::ordered_json;

// "PATH: ok\n" (with its note in brackets) or "PATH: STATUS: reason\n".
std::string Line(const std::string& path, const Outcome& outcome);
// True when `text` is valid UTF-8.
bool IsUtf8(const std::string& text);
// j[key] = path; a path that is not UTF-8 also as its bytes, in j[key + "_bytes"].
void PutPath(ordered_json& j, const std::string& key, const std::string& path);
// {"path", "status", "message"} of a file.
ordered_json JsonHead(const std::string& path, const Outcome& outcome);
// One line of JSON; bytes that are not UTF-8 become U+FFFD.
std::string Dump(const ordered_json& j);
const char* SignalName(int signal);
// The names of a set of the decoder's warning bits: "planes, rle-overrun", and as a
// JSON list.
std::string WarningList(std::uint32_t warnings);
ordered_json WarningJson(std::uint32_t warnings);

// Counts of a run, and its summary line or object.
struct Tally {
  std::size_t total = 0, done = 0, ok = 0, warned = 0;
  std::map<int, std::size_t> failures;  // by status, in the order of the statuses; -1: warnings

  void Add(const Outcome& outcome, bool warnings = false);
  // A file that decodes but fails for its warnings (check --strict).
  void AddStrict();
  std::size_t Failed() const { return done - ok; }
  std::string Text(const char* okWord) const;
  std::string Json(const char* okWord) const;
};

struct CommonOptions {
  InputOptions inputs;
  unsigned jobs = 0;  // 0: the cores
  bool json = false;
  bool quiet = false;
  bool noProgress = false;
  std::string memory;  // --memory; "" for half the machine's
};

// The inputs of a command, or a usage error (returned as 2).
int Gather(const CommonOptions& options, std::vector<Input>& inputs);
bool UseStdin(const std::vector<Input>& inputs);
unsigned Jobs(const CommonOptions& options);
bool Progress(const CommonOptions& options);
// The --memory limit in bytes; 0 (with a message printed) when it is no size.
std::uint64_t MemoryLimit(const CommonOptions& options);

}  // namespace orl::cli
