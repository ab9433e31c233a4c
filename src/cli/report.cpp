// The lines, JSON objects and summaries of the commands, and what they share in
// gathering their inputs.

#include "report.h"

#include <orlevane/bmp_c.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace orl::cli {

std::string Line(const std::string& path, const Outcome& outcome) {
  if (outcome.ok()) return path + ": ok" + (outcome.note.empty() ? "" : " (" + outcome.note + ")") + "\n";
  return path + ": " + orl::bmp::StatusName(outcome.status) + ": " + outcome.message + "\n";
}

bool IsUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // The lead byte gives the number of bytes that follow and the top bits of the code point. 0xc0
    // and 0xc1 could only start overlong forms, and 0xf5 and up would lie past U+10FFFF, so no
    // branch takes them.
    const unsigned c = s[i];
    std::size_t more = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      more = 1, code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2, code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3, code = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      // Fails when the text ends inside a character or the next byte is not of the form 10xxxxxx.
      // Each such byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
      if (i + k >= n || (s[i + k] & 0xc0) != 0x80) return false;
      code = code << 6 | (s[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

void PutPath(ordered_json& j, const std::string& key, const std::string& path) {
  j[key] = path;
  if (IsUtf8(path)) return;
  ordered_json bytes = ordered_json::array();
  // Through unsigned char, so that byte 0xE9 is listed as 233 and not as a negative number where
  // char is signed.
  for (const char c : path) bytes.push_back(static_cast<unsigned char>(c));
  j[key + "_bytes"] = bytes;
}

ordered_json JsonHead(const std::string& path, const Outcome& outcome) {
  ordered_json j;
  PutPath(j, "path", path);
  j["status"] = orl::bmp::StatusName(outcome.status);
  j["message"] = outcome.message;
  if (!outcome.note.empty()) j["note"] = outcome.note;
  return j;
}

std::string Dump(const ordered_json& j) {
  // An indent of -1 keeps the object on one line. The replace handler matters for paths and
  // messages that are not UTF-8, as the library's default is to throw on them.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

std::string WarningList(std::uint32_t warnings) {
  std::string list;
  // The shift pushes the bit out after bit 31 and leaves 0, which ends the loop. Names come lowest
  // bit first, and a set bit without a name is skipped.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    const char* name = (warnings & bit) != 0 ? orl_bmp_warning_name(bit) : nullptr;
    if (name == nullptr) continue;
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

ordered_json WarningJson(std::uint32_t warnings) {
  // Starts as an array, so that no warnings print as [] and not as null.
  ordered_json list = ordered_json::array();
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    const char* name = (warnings & bit) != 0 ? orl_bmp_warning_name(bit) : nullptr;
    if (name != nullptr) list.push_back(name);
  }
  return list;
}

namespace {

const char* FailureName(int status) {
  // Takes the keys of Tally::failures, where -1 is the entry AddStrict makes and the others are
  // Status values.
  return status < 0 ? "warnings" : orl::bmp::StatusName(static_cast<Status>(status));
}

}  // namespace

void Tally::AddStrict() {
  // Raises `done` but not `ok`, and so counts as failed in Failed(). `warned` stays as it is,
  // since it counts only files that passed.
  ++done;
  ++failures[-1];
}

void Tally::Add(const Outcome& outcome, bool warnings) {
  ++done;
  if (outcome.ok()) {
    ++ok;
    if (warnings) ++warned;
  } else {
    ++failures[static_cast<int>(outcome.status)];
  }
}

// Three files, of which one passed cleanly, one passed with warnings and one failed for them, give
// "3 files: 2 ok (1 with warnings), 1 failed (warnings: 1)" when okWord is "ok". After a stop, the
// files not reached count neither as ok nor as failed.
std::string Tally::Text(const char* okWord) const {
  std::string line;
  if (StopSignal() != 0) {
    line = std::string("stopped by ") + SignalName(StopSignal()) + " after " + std::to_string(done) + " of " +
           std::to_string(total) + " files: ";
  } else {
    line = std::to_string(total) + (total == 1 ? " file: " : " files: ");
  }
  line += std::to_string(ok) + " " + okWord;
  if (warned > 0) line += " (" + std::to_string(warned) + " with warnings)";
  line += ", " + std::to_string(Failed()) + " failed";
  if (!failures.empty()) {
    line += " (";
    bool first = true;
    // The map is sorted by key, so the -1 entry for warnings comes before the statuses.
    for (const auto& [status, count] : failures) {
      if (!first) line += ", ";
      first = false;
      line += std::string(FailureName(status)) + ": " + std::to_string(count);
    }
    line += ")";
  }
  return line + "\n";
}

std::string Tally::Json(const char* okWord) const {
  // Made an object from the start, so that a run without failures prints {} and not null.
  ordered_json counts = ordered_json::object();
  for (const auto& [status, count] : failures) counts[FailureName(status)] = count;
  ordered_json s;
  s["files"] = total;
  s["done"] = done;
  // okWord is a key here, so it must differ from the fixed keys around it, or one count would
  // overwrite the other.
  s[okWord] = ok;
  s["warned"] = warned;
  s["failed"] = Failed();
  s["failures"] = counts;
  s["stopped"] = StopSignal() != 0 ? ordered_json(SignalName(StopSignal())) : ordered_json(nullptr);
  return Dump(ordered_json{{"summary", s}});
}

bool UseStdin(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    if (in.path == "-") return true;
  }
  return false;
}

int Gather(const CommonOptions& options, std::vector<Input>& inputs) {
  if (options.inputs.paths.empty() && options.inputs.filesFrom.empty()) {
    std::fprintf(stderr, "orlevane-bmp: no files given (see --help)\n");
    return 2;
  }
  std::string error;
  InputOptions walk = options.inputs;
  // The search for files gets the same number of threads as the work on them, with 0 already
  // turned into the default.
  walk.threads = Jobs(options);
  if (!CollectInputs(walk, inputs, error)) {
    std::fprintf(stderr, "orlevane-bmp: %s\n", error.c_str());
    return 2;
  }
  // Standard input can be used up only once: it cannot be a picture next to other files, nor a
  // picture when the list of names is read from it too.
  if (UseStdin(inputs) && (inputs.size() > 1 || options.inputs.filesFrom == "-")) {
    std::fprintf(stderr, "orlevane-bmp: standard input (-) can only be read as the one file\n");
    return 2;
  }
  return 0;
}

unsigned Jobs(const CommonOptions& options) { return options.jobs != 0 ? options.jobs : DefaultJobs(); }

// Progress goes to standard error and is shown only when that is a terminal, so logs and pipes
// stay free of it.
bool Progress(const CommonOptions& options) { return !options.noProgress && isatty(STDERR_FILENO) == 1; }

std::uint64_t MemoryLimit(const CommonOptions& options) {
  // An option that was not given takes the default; only text that was given is parsed and can
  // fail.
  if (options.memory.empty()) return DefaultMemoryLimit();
  std::uint64_t bytes = 0;
  if (!ParseMemory(options.memory, bytes)) {
    std::fprintf(stderr, "orlevane-bmp: --memory %s is no size (say 512M, 4G or a number of bytes)\n",
                 options.memory.c_str());
    return 0;
  }
  return bytes;
}

}  // namespace orl::cli
