// info, check and convert: each file's work on the runner's threads, its output
// written in the files' order.

#include "commands.h"
#include "icon.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace orl::cli {
namespace {

namespace fs = std::filesystem;
using orl::bmp::Decoder;
using orl::bmp::Info;
using nlohmann::ordered_json;

// The decoder for a path; `source` is standard input's for "-".
Decoder Open(const std::string& path, ByteSource& source) {
  // The stream decoder is given the address of `source`, so callers declare the source before the
  // decoder and it is destroyed after it. For a named file `source` stays untouched.
  if (path == "-") {
    source.file = stdin;
    return Decoder::OpenStream(ReadByteSource, &source);
  }
  return Decoder::OpenFile(path.c_str());
}

std::string Line(const std::string& path, const Outcome& outcome) {
  if (outcome.ok()) return path + ": ok\n";
  return path + ": " + orl::bmp::StatusName(outcome.status) + ": " + outcome.message + "\n";
}

ordered_json JsonHead(const std::string& path, const Outcome& outcome) {
  ordered_json j;
  j["path"] = path;
  j["status"] = orl::bmp::StatusName(outcome.status);
  j["message"] = outcome.message;
  return j;
}

std::string Dump(const ordered_json& j) {
  // An indent of -1 puts the object on one line, so each record of the output is one line. File
  // names may hold bytes that are not valid UTF-8; with `replace` these become the replacement
  // character, where the default handler would throw.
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

// Counts of a run, and its summary line or object.
struct Tally {
  // `total` is set before the run, and `done` grows as results are emitted. They differ when a
  // stop signal kept some files from starting, and those files count neither as ok nor as failed.
  std::size_t total = 0, done = 0, ok = 0;
  std::map<int, std::size_t> failures;  // by status, in the order of the statuses

  // Called from the emit callbacks, which the runner runs on the calling thread, so the counts
  // need no lock.
  void Add(const Outcome& outcome) {
    ++done;
    if (outcome.ok()) {
      ++ok;
    } else {
      ++failures[static_cast<int>(outcome.status)];
    }
  }
  // Taken from `done` and not from `total`: of 10 files, stopped after 4 with 3 ok, 1 has failed
  // and 6 were not tried. The commands therefore also compare `done` with `total` for their exit
  // code.
  std::size_t Failed() const { return done - ok; }

  std::string Text(const char* okWord) const {
    std::string line;
    if (StopSignal() != 0) {
      line = std::string("stopped by ") + SignalName(StopSignal()) + " after " + std::to_string(done) + " of " +
             std::to_string(total) + " files: ";
    } else {
      // An uninterrupted run of three files with one failure reads "3 files: 2 ok, 1 failed",
      // followed by the failure counts for each status in parentheses.
      line = std::to_string(total) + (total == 1 ? " file: " : " files: ");
    }
    line += std::to_string(ok) + " " + okWord + ", " + std::to_string(Failed()) + " failed";
    if (!failures.empty()) {
      line += " (";
      bool first = true;
      for (const auto& [status, count] : failures) {
        if (!first) line += ", ";
        first = false;
        line += std::string(orl::bmp::StatusName(static_cast<Status>(status))) + ": " + std::to_string(count);
      }
      line += ")";
    }
    return line + "\n";
  }

  std::string Json(const char* okWord) const {
    ordered_json counts = ordered_json::object();
    for (const auto& [status, count] : failures) counts[orl::bmp::StatusName(static_cast<Status>(status))] = count;
    ordered_json s;
    s["files"] = total;
    s["done"] = done;
    // The caller's word is the key here: "ok" for check, "converted" for convert.
    s[okWord] = ok;
    s["failed"] = Failed();
    s["failures"] = counts;
    // The key is there in either case, null when no signal came, so a reader of the JSON need not
    // test for it.
    s["stopped"] = StopSignal() != 0 ? ordered_json(SignalName(StopSignal())) : ordered_json(nullptr);
    return Dump(ordered_json{{"summary", s}});
  }
};

bool UseStdin(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    if (in.path == "-") return true;
  }
  return false;
}

// The inputs of a command, or a usage error (returned as 2).
int Gather(const CommonOptions& options, std::vector<Input>& inputs) {
  // Returns 0 when the run may go on; other values are the command's exit code, with the reason
  // already on standard error.
  if (options.inputs.paths.empty() && options.inputs.filesFrom.empty()) {
    std::fprintf(stderr, "orlevane-bmp: no files given (see --help)\n");
    return 2;
  }
  std::string error;
  if (!CollectInputs(options.inputs, inputs, error)) {
    std::fprintf(stderr, "orlevane-bmp: %s\n", error.c_str());
    return 2;
  }
  // Standard input can be consumed once, so "-" may neither stand beside other inputs nor be a
  // picture while the list of paths is read from it too.
  if (UseStdin(inputs) && (inputs.size() > 1 || options.inputs.filesFrom == "-")) {
    std::fprintf(stderr, "orlevane-bmp: standard input (-) can only be read as the one file\n");
    return 2;
  }
  return 0;
}

unsigned Jobs(const CommonOptions& options) { return options.jobs != 0 ? options.jobs : DefaultJobs(); }

bool Progress(const CommonOptions& options) { return !options.noProgress && isatty(STDERR_FILENO) == 1; }

// One reused pixel buffer a thread, for decodes whose pixels are not kept.
std::uint8_t* ScratchBuffer(std::size_t bytes) {
  // Both variables belong to the thread, so workers share nothing. The pointer returned holds
  // until the same thread's next call, and the bytes keep whatever the previous decode left.
  thread_local std::unique_ptr<std::uint8_t[]> block;
  thread_local std::size_t size = 0;
  // Replaced when too small, or when it is above 64 MiB and under a quarter of it is needed, so
  // one huge picture does not pin its memory for the rest of the run. With 100 MiB held, a request
  // for 20 MiB allocates anew, while one for 30 MiB keeps the block.
  if (bytes > size || (size > (std::size_t{64} << 20) && bytes < size / 4)) {
    // The old block goes before the new one is asked for, so the two are not held together. `size`
    // is zeroed with it, so that after a failed allocation the next call does not take the null
    // block for a usable one.
    block.reset();
    size = 0;
    block.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(bytes, 1)]);
    if (block == nullptr) return nullptr;
    size = std::max<std::size_t>(bytes, 1);
  }
  return block.get();
}

// What a file's pictures are called: an animated cursor's steps, an icon's entries.
const char* PictureWord(const Info& info) { return std::string(info.container) == "ani" ? "step" : "entry"; }

// --- info

struct Described {
  std::string text;
  bool ok = false;
};

Described DescribeFile(const Input& input, bool json) {
  Outcome outcome;
  Info info;
  std::vector<Info> entries;
  // An input that could not be found or read when the inputs were collected is reported like a
  // failed file, without opening a decoder.
  if (!input.error.empty()) {
    outcome = {Status::CannotOpen, input.error};
  } else {
    ByteSource source;
    Decoder decoder = Open(input.path, source);
    outcome.status = decoder.ReadInfo(info);
    // One decoder serves the file's headers and all its entries, so this works for standard input
    // too. The loop runs only for files with more than one picture, and the test of the outcome
    // ends it at the first entry that fails.
    for (std::uint32_t i = 0; outcome.ok() && info.images > 1 && i < info.images; ++i) {
      Info entry;
      outcome.status = decoder.ReadImageInfo(static_cast<int>(i), entry);
      if (outcome.ok()) {
        entries.push_back(entry);
      } else {
        // Only the prefix, such as "entry 3 of 5: " for i = 2; the decoder's own message is
        // appended after the loop. When ReadInfo itself fails there is no prefix.
        outcome.message = std::string(PictureWord(info)) + " " + std::to_string(i + 1) + " of " +
                          std::to_string(info.images) + ": ";
      }
    }
    if (!outcome.ok()) outcome.message += decoder.Message();
  }

  Described out;
  out.ok = outcome.ok();
  if (json) {
    ordered_json j = JsonHead(input.path, outcome);
    // A failed file gives path, status and message alone, even if some of its entries were read
    // before the failure.
    if (outcome.ok()) {
      j.update(DescribeJson(info));
      if (!entries.empty()) {
        ordered_json list = ordered_json::array();
        for (const Info& entry : entries) list.push_back(DescribeJson(entry));
        j["entries"] = list;
      }
    }
    out.text = Dump(j);
  } else if (!outcome.ok()) {
    out.text = Line(input.path, outcome);
  } else {
    out.text = input.path + "\n" + DescribeText(info, "  ");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out.text += std::string("  ") + PictureWord(info) + " " + std::to_string(i + 1) + " of " +
                  std::to_string(entries.size()) + "\n" +
                  DescribeText(entries[i], "    ");
    }
  }
  return out;
}

// --- check

Outcome DecodeEntry(Decoder& decoder, int index, unsigned threads, const Info& info) {
  const std::size_t stride = orl::bmp::MinStride(info.width, orl::bmp::PixelFormat::Rgba8);
  orl::bmp::DecodeOptions options;
  options.threads = threads;
  options.imageIndex = index;
  // The pixel limit before the buffer: a picture too large is never allocated.
  std::size_t bytes = 0;
  if (const Status sized = decoder.DecodedSize(options, bytes); sized != Status::Ok) return {sized, decoder.Message()};
  std::uint8_t* pixels = ScratchBuffer(bytes);
  if (pixels == nullptr) return {Status::OutOfMemory, "no memory for " + std::to_string(bytes) + " bytes of pixels"};
  // The capacity passed is at least 1, as in ScratchBuffer, which allocates one byte even when no
  // bytes are needed.
  const Status status = decoder.Decode(options, pixels, static_cast<std::ptrdiff_t>(stride), std::max<std::size_t>(bytes, 1));
  if (status != Status::Ok) return {status, decoder.Message()};
  return {};
}

// Decodes every picture of the file (each entry of an icon).
Outcome CheckFile(const Input& input, unsigned threads, Info& info, bool& described) {
  // Tells the caller whether `info` was filled. It stays true when a picture then fails to decode,
  // so the JSON of such a file carries both the failure and the header's fields.
  described = false;
  if (!input.error.empty()) return {Status::CannotOpen, input.error};
  ByteSource source;
  Decoder decoder = Open(input.path, source);
  Status status = decoder.ReadInfo(info);
  if (status != Status::Ok) return {status, decoder.Message()};
  described = true;
  // Standard input is read once: only the picture decoded by default.
  const std::uint32_t count = input.path == "-" ? 1 : std::max<std::uint32_t>(info.images, 1);
  // Index -1 leaves the choice of the picture to the decoder; the loop below names each one by its
  // index.
  if (count == 1) return DecodeEntry(decoder, -1, threads, info);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first entry takes over the decoder that has read the header, and each later one opens
    // the file again. Opening by name is possible because "-" has a count of 1 and returned above.
    // `decoder` is moved from after the first pass and must not be used again.
    Decoder entryDecoder = i == 0 ? std::move(decoder) : Decoder::OpenFile(input.path.c_str());
    Info entry;
    status = entryDecoder.ReadImageInfo(static_cast<int>(i), entry);
    Outcome outcome = status == Status::Ok ? DecodeEntry(entryDecoder, static_cast<int>(i), threads, entry)
                                           : Outcome{status, entryDecoder.Message()};
    if (!outcome.ok()) {
      // Entries are numbered from 1 in messages and from 0 in the decoder. The first failure ends
      // the check, so later entries are not decoded.
      outcome.message =
          std::string(PictureWord(info)) + " " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + outcome.message;
      return outcome;
    }
  }
  return {};
}

// A worker fills the element of its own index, and the emit callback empties it once it is
// written.
struct Checked {
  std::string text;
  Outcome outcome;
};

// --- convert

struct Job {
  std::string input, output;
  Outcome early;  // a failure known before the work (a duplicate output)
};

struct Converted {
  Outcome outcome;
  std::string text;
};

// Goes by the extension alone, in any case: "A.PNG" is Png. For other extensions it returns false
// and leaves `format` as it was.
bool FormatFromName(const std::string& path, FileFormat& format) {
  const std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".png") {
    format = FileFormat::Png;
  } else if (ext == ".bmp" || ext == ".dib") {  // a .dib named output is a whole BMP file
    format = FileFormat::Bmp;
  } else {
    return false;
  }
  return true;
}

FileFormat FormatOf(const std::string& to) {
  // Whatever is neither "png" nor "dib" gives Bmp, so RunConvert refuses unknown words before this
  // is called.
  return to == "png" ? FileFormat::Png : to == "dib" ? FileFormat::Dib : FileFormat::Bmp;
}

bool KindFromName(const std::string& name, orl::bmp::Kind& kind) {
  using K = orl::bmp::Kind;
  static const std::map<std::string, K> kinds = {
      {"auto", K::Auto},     {"pal1", K::Pal1},     {"pal4", K::Pal4},   {"pal8", K::Pal8},
      {"rle4", K::Rle4},     {"rle8", K::Rle8},     {"rgb555", K::Rgb555}, {"rgb565", K::Rgb565},
      {"rgb24", K::Rgb24},   {"rgb32", K::Rgb32},   {"rgba32", K::Rgba32}, {"pal2", K::Pal2}};
  // An unknown name leaves `kind` unchanged, and the caller turns it into a usage error.
  const auto it = kinds.find(name);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

Outcome MakeFolderOf(const std::string& output) {
  std::error_code ec;
  const fs::path folder = fs::path(output).parent_path();
  // create_directories also returns false when the folder was there already, perhaps just made by
  // another worker, so is_directory decides whether that is a failure. An empty parent means the
  // current folder, and nothing is made.
  if (!folder.empty() && !fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
    return {Status::WriteFailed, "cannot make the folder " + folder.string() + ": " + ec.message()};
  }
  return {};
}

Outcome ConvertFile(const Job& job, const ReadOptions& read, const WriteOptions& write, bool makeFolders) {
  if (!job.early.ok()) return job.early;
  // An animated cursor gives one picture a step, each beside the output's name.
  std::uint32_t steps = 0;
  // Steps are written as several files named after the output, which a single stream cannot hold,
  // so "-" on either side goes the ordinary way.
  if (job.input != "-" && job.output != "-" && AnimatedSteps(job.input, steps)) {
    if (makeFolders) {
      if (Outcome made = MakeFolderOf(job.output); !made.ok()) return made;
    }
    return ConvertSteps(job.input, job.output, steps, read, write);
  }
  std::error_code ec;
  // Checked first to spare the work; the rename checks again.
  if (!write.force && job.output != "-" && fs::symlink_status(job.output, ec).type() != fs::file_type::not_found) {
    return {Status::WriteFailed, job.output + " exists (--force replaces it)"};
  }
  Picture picture;
  Outcome outcome = ReadPicture(job.input, read, picture);
  if (!outcome.ok()) return outcome;
  // Made only after the picture was read, so that a file that cannot be decoded leaves no empty
  // folder behind.
  if (makeFolders) {
    if (Outcome made = MakeFolderOf(job.output); !made.ok()) return made;
  }
  return WritePicture(job.output, picture, write);
}

}  // namespace

int RunInfo(const CommonOptions& options) {
  std::vector<Input> inputs;
  if (const int usage = Gather(options, inputs); usage != 0) return usage;
  std::vector<Described> results(inputs.size());
  // Written only in the emit callback, on this thread; the workers touch nothing but their own
  // element of `results`.
  bool allOk = true;
  const std::size_t done = RunInOrder(
      inputs.size(), Jobs(options), Progress(options),
      [&](std::size_t i) { results[i] = DescribeFile(inputs[i], options.json); },
      [&](std::size_t i) {
        // The blank line goes before each block but the first. This relies on emit being called in
        // the order of the inputs.
        if (!options.json && i > 0) Write(stdout, "\n");
        Write(stdout, results[i].text);
        allOk = allOk && results[i].ok;
        // Frees the text as soon as it is written, so a long run does not keep the output of all
        // its files.
        results[i] = {};
      });
  if (StopSignal() != 0) {
    std::fprintf(stderr, "orlevane-bmp: stopped by %s after %zu of %zu files\n", SignalName(StopSignal()), done,
                 inputs.size());
  }
  // After a stop, `done` is short of the inputs and the exit code is 1 even if all files shown
  // were fine.
  return allOk && done == inputs.size() ? 0 : 1;
}

int RunCheck(const CommonOptions& options) {
  std::vector<Input> inputs;
  if (const int usage = Gather(options, inputs); usage != 0) return usage;
  std::vector<Checked> results(inputs.size());
  const unsigned jobs = Jobs(options);
  // One file alone gets the threads for itself.
  const unsigned decodeThreads = inputs.size() == 1 ? jobs : 1;
  Tally tally;
  tally.total = inputs.size();
  RunInOrder(
      inputs.size(), jobs, Progress(options),
      [&](std::size_t i) {
        Info info;
        bool described = false;
        Checked& r = results[i];
        r.outcome = CheckFile(inputs[i], decodeThreads, info, described);
        // The text stays empty and emit writes nothing for this file, but its outcome is set by
        // now and still counts in the tally.
        if (options.quiet && r.outcome.ok()) return;
        if (options.json) {
          ordered_json j = JsonHead(inputs[i].path, r.outcome);
          if (described) j.update(DescribeJson(info));
          r.text = Dump(j);
        } else {
          r.text = Line(inputs[i].path, r.outcome);
        }
      },
      [&](std::size_t i) {
        Write(stdout, results[i].text);
        tally.Add(results[i].outcome);
        results[i] = {};
      });
  const std::string summary = options.json ? tally.Json("ok") : tally.Text("ok");
  std::fputs(summary.c_str(), stdout);
  std::fflush(stdout);
  return tally.Failed() == 0 && tally.done == tally.total ? 0 : 1;
}

int RunConvert(const ConvertOptions& options) {
  auto usage = [](const std::string& message) {
    std::fprintf(stderr, "orlevane-bmp convert: %s\n", message.c_str());
    return 2;
  };
  // An empty --to passes here, since a single conversion can take the format from the output's
  // name; the branch for -o refuses it further down.
  if (!options.to.empty() && options.to != "png" && options.to != "bmp" && options.to != "dib")
    return usage("--to takes png, bmp or dib");
  WriteOptions write;
  if (!KindFromName(options.kind, write.kind)) return usage("unknown --kind " + options.kind);
  write.force = options.force;
  write.pngLevel = options.pngLevel;
  ReadOptions read;
  read.flip = options.flip;
  read.keepAlpha = options.alpha != "opaque";

  std::vector<Job> jobs;
  const bool many = !options.outputDir.empty();
  if (!many) {
    const std::vector<std::string>& paths = options.common.inputs.paths;
    if (paths.size() != 2 || !options.common.inputs.filesFrom.empty()) {
      return usage("give IN and OUT, or files and folders with -o FOLDER (see --help)");
    }
    const std::string& out = paths[1];
    // --to wins over the name, so an output called x.bmp with --to png is written as PNG. Only
    // without it does the extension decide.
    if (!options.to.empty()) {
      write.format = FormatOf(options.to);
    } else if (out == "-") {
      return usage("writing to standard output needs --to png or --to bmp");
    } else if (!FormatFromName(out, write.format)) {
      return usage("cannot tell the format of " + out + " from its name: use --to png or --to bmp");
    }
    std::error_code ec;
    if (out != "-" && fs::is_directory(out, ec)) return usage(out + " is a folder: use -o " + out + " for many files");
    if (out == "-" && isatty(STDOUT_FILENO) == 1) return usage("standard output is a terminal");
    if (out == "-" && options.common.json) return usage("--json and a picture cannot both go to standard output");
    jobs.push_back({paths[0], out, {}});
    // A single conversion gives its one picture all the threads. With -o the setting keeps its
    // default, because there the files themselves run side by side.
    read.threads = Jobs(options.common);
  } else {
    if (options.to.empty()) return usage("-o FOLDER needs --to png, --to bmp or --to dib");
    write.format = FormatOf(options.to);
    CommonOptions common = options.common;
    if (write.format != FileFormat::Png) common.inputs.extensions.push_back(".png");
    std::vector<Input> inputs;
    if (const int bad = Gather(common, inputs); bad != 0) return bad;
    // Gather lets a lone "-" through, so it has to be refused here.
    if (UseStdin(inputs)) return usage("standard input (-) is read only as IN of `convert IN OUT`");
    const char* ext = write.format == FileFormat::Png ? ".png" : write.format == FileFormat::Dib ? ".dib" : ".bmp";
    std::map<std::string, std::string> firstInput;  // output -> the input that gets it
    for (const Input& in : inputs) {
      Job job;
      job.input = in.path;
      // The path under the input folder is kept and only the extension changes: "sub/a.ico" with
      // -o out and --to png gives "out/sub/a.png". Normalising makes different spellings of one
      // path equal, which the search for duplicates below depends on.
      job.output = (fs::path(options.outputDir) / fs::path(in.relative).replace_extension(ext)).lexically_normal().string();
      if (!in.error.empty()) {
        job.early = {Status::CannotOpen, in.error};
      } else if (auto [it, fresh] = firstInput.emplace(job.output, in.path); !fresh) {
        job.early = {Status::WriteFailed, job.output + " is the output of " + it->second + " already"};
      }
      // Failing jobs are queued as well, so they are reported in their place and counted.
      jobs.push_back(std::move(job));
    }
  }

  std::vector<Converted> results(jobs.size());
  Tally tally;
  tally.total = jobs.size();
  RunInOrder(
      jobs.size(), Jobs(options.common), Progress(options.common),
      [&](std::size_t i) {
        Converted& r = results[i];
        // `read` and `write` are shared by all workers and passed as const; what differs from file
        // to file is in the job.
        r.outcome = ConvertFile(jobs[i], read, write, many);
        if (options.common.json) {
          ordered_json j = JsonHead(jobs[i].input, r.outcome);
          j["output"] = jobs[i].output;
          r.text = Dump(j);
        } else if (!r.outcome.ok()) {
          r.text = Line(jobs[i].input, r.outcome);
        }
      },
      [&](std::size_t i) {
        // Plain messages go to standard error because standard output may be carrying the picture.
        // JSON can use standard output, as its use together with OUT "-" was refused above.
        Write(options.common.json ? stdout : stderr, results[i].text);
        tally.Add(results[i].outcome);
        results[i] = {};
      });
  if (options.common.json) {
    if (many) std::fputs(tally.Json("converted").c_str(), stdout);
  } else if (StopSignal() != 0 || (many && !options.common.quiet)) {
    std::fputs(tally.Text("converted").c_str(), stderr);
  }
  std::fflush(stdout);
  return tally.Failed() == 0 && tally.done == tally.total ? 0 : 1;
}

}  // namespace orl::cli
