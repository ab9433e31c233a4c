// convert: one file to another, or many into a folder, each read, converted and
// written on the runner's threads.

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "commands.h"
#include "icon.h"
#include "picture.h"

namespace orl::cli {
namespace {

namespace fs = std::filesystem;

struct Job {
  std::string input, output;
  Outcome early;  // a failure known before the work (a duplicate output)
};

struct Converted {
  Outcome outcome;
  std::string text;
};

bool KindFromName(const std::string& name, orl::bmp::Kind& kind) {
  using K = orl::bmp::Kind;
  static const std::map<std::string, K> kinds = {
      {"auto", K::Auto},     {"pal1", K::Pal1},     {"pal4", K::Pal4},   {"pal8", K::Pal8},
      {"rle4", K::Rle4},     {"rle8", K::Rle8},     {"rgb555", K::Rgb555}, {"rgb565", K::Rgb565},
      {"rgb24", K::Rgb24},   {"rgb32", K::Rgb32},   {"rgba32", K::Rgba32}, {"pal2", K::Pal2}};
  const auto it = kinds.find(name);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

// "white", "black", "#rrggbb" or "rrggbb".
bool ColourFromName(const std::string& name, std::uint32_t& colour) {
  if (name == "white") {
    colour = 0xffffff;
  } else if (name == "black") {
    colour = 0;
  } else {
    const std::string hex = !name.empty() && name[0] == '#' ? name.substr(1) : name;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    colour = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  }
  return true;
}

// Bytes a pixel the writer holds beside the picture: an index a pixel for a palette
// PNG, an 8-bit copy of a wide picture and the encoder's own planes for WebP.
std::uint64_t WriterBytesPerPixel(FileFormat format) {
  switch (format) {
    case FileFormat::Png: return 1;
    case FileFormat::Webp: return 12;
    default: return 0;
  }
}

Outcome MakeFolderOf(const std::string& output) {
  std::error_code ec;
  const fs::path folder = fs::path(output).parent_path();
  if (!folder.empty() && !fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
    return {Status::WriteFailed, "cannot make the folder " + folder.string() + ": " + ec.message()};
  }
  return {};
}

Outcome ConvertFile(const Job& job, const ReadOptions& read, const WriteOptions& write, bool makeFolders,
                    unsigned threads) {
  if (!job.early.ok()) return job.early;
  // An animated cursor gives one picture a step, each beside the output's name.
  std::uint32_t steps = 0;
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
  if (!outcome.ok() && !picture.partial) return outcome;
  if (makeFolders) {
    if (Outcome made = MakeFolderOf(job.output); !made.ok()) return made;
  }
  // What a damaged file held is written, and the file still counts as failed.
  Outcome written = WritePicture(job.output, picture, write, threads);
  KeepPixels(picture);
  return written.ok() && !outcome.ok() ? outcome : written;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "orlevane-bmp convert: %s\n", message.c_str());
  return 2;
}

// The one job of `convert IN OUT` and its format, or a usage error.
int SingleJob(const ConvertOptions& options, WriteOptions& write, std::vector<Job>& jobs) {
  const std::vector<std::string>& paths = options.common.inputs.paths;
  if (paths.size() != 2 || !options.common.inputs.filesFrom.empty()) {
    return Usage("give IN and OUT, or files and folders with -o FOLDER (see --help)");
  }
  const std::string& out = paths[1];
  FileFormat named = FileFormat::Png;
  const bool hasName = out != "-" && FormatFromPath(out, named);
  if (!options.to.empty()) {
    FormatFromName(options.to, write.format);
    // A .dib name fits a whole BMP file and one without its file header alike.
    const bool dibName = Lower(fs::path(out).extension().string()) == ".dib" && write.format == FileFormat::Dib;
    if (hasName && named != write.format && !dibName && !options.forceFormat) {
      return Usage(out + " is named as " + FormatName(named) + ", not " + options.to +
                   " (--force-format writes " + options.to + " under that name)");
    }
  } else if (out == "-") {
    return Usage("writing to standard output needs --to FORMAT");
  } else if (hasName) {
    write.format = named;
  } else {
    return Usage("cannot tell the format of " + out + " from its name: use --to FORMAT");
  }
  std::error_code ec;
  if (out != "-" && fs::is_directory(out, ec)) return Usage(out + " is a folder: use -o " + out + " for many files");
  if (out == "-" && isatty(STDOUT_FILENO) == 1) return Usage("standard output is a terminal");
  if (out == "-" && options.common.json) return Usage("--json and a picture cannot both go to standard output");
  jobs.push_back({paths[0], out, {}});
  return 0;
}

int ManyJobs(const ConvertOptions& options, WriteOptions& write, std::vector<Job>& jobs) {
  if (options.to.empty()) return Usage("-o FOLDER needs --to FORMAT");
  FormatFromName(options.to, write.format);
  CommonOptions common = options.common;
  // A run never walks into what it writes.
  common.inputs.skipFolders.push_back(options.outputDir);
  std::vector<Input> inputs;
  if (const int bad = Gather(common, inputs); bad != 0) return bad;
  if (UseStdin(inputs)) return Usage("standard input (-) is read only as IN of `convert IN OUT`");
  std::map<std::string, std::string> firstInput;  // output -> the input that gets it
  for (const Input& in : inputs) {
    Job job;
    job.input = in.path;
    job.output = (fs::path(options.outputDir) / fs::path(in.relative).replace_extension(FormatExtension(write.format)))
                     .lexically_normal()
                     .string();
    if (!in.error.empty()) {
      job.early = {Status::CannotOpen, in.error};
    } else if (auto [it, fresh] = firstInput.emplace(job.output, in.path); !fresh) {
      job.early = {Status::WriteFailed, job.output + " is the output of " + it->second + " already"};
    }
    jobs.push_back(std::move(job));
  }
  return 0;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
  WriteOptions write;
  if (!KindFromName(options.kind, write.kind)) return Usage("unknown --kind " + options.kind);
  if (!ColourFromName(options.background, write.background)) {
    return Usage("--background takes white, black or #rrggbb, not " + options.background);
  }
  write.force = options.force;
  write.pngLevel = options.pngLevel;
  write.quality = options.quality;
  const std::uint64_t limit = MemoryLimit(options.common);
  if (limit == 0) return 2;
  MemoryBudget budget(limit);
  ReadOptions read;
  read.flip = options.flip;
  read.keepAlpha = options.alpha != "opaque";
  read.budget = &budget;
  read.partial = options.partial;
  read.asStored = options.colour == "as-stored";
  read.keepProfile = options.keepProfile;
  if (options.keepProfile && !read.asStored) {
    return Usage("--keep-profile needs --colour as-stored: with the profile applied the colours are sRGB");
  }

  std::vector<Job> jobs;
  const bool many = !options.outputDir.empty();
  if (const int bad = many ? ManyJobs(options, write, jobs) : SingleJob(options, write, jobs); bad != 0) return bad;
  read.writerBytesPerPixel = WriterBytesPerPixel(write.format);
  // One file alone gets the threads for itself.
  const unsigned threads = jobs.size() == 1 ? Jobs(options.common) : 1;
  read.threads = threads;

  std::vector<Converted> results(jobs.size());
  Tally tally;
  tally.total = jobs.size();
  const bool json = options.common.json;
  RunInOrder(
      jobs.size(), Jobs(options.common), Progress(options.common),
      [&](std::size_t i) {
        Converted& r = results[i];
        r.outcome = ConvertFile(jobs[i], read, write, many, threads);
        if (json) {
          ordered_json j = JsonHead(jobs[i].input, r.outcome);
          if (r.outcome.ok()) PutPath(j, "output", jobs[i].output);
          r.text = Dump(j);
        } else if (!r.outcome.ok() || !r.outcome.note.empty()) {
          r.text = Line(jobs[i].input, r.outcome);
        }
      },
      [&](std::size_t i) {
        // A single output whose reader went away ends quietly, as a program in a pipe does.
        if (!(many || StopSignal() != SIGPIPE)) results[i].text.clear();
        Write(json ? stdout : stderr, results[i].text);
        tally.Add(results[i].outcome);
        results[i] = {};
      });
  if (json) {
    if (many) Write(stdout, tally.Json("converted"));
  } else if ((StopSignal() != 0 && (many || StopSignal() != SIGPIPE)) || (many && !options.common.quiet)) {
    std::fputs(tally.Text("converted").c_str(), stderr);
  }
  std::fflush(stdout);
  return tally.Failed() == 0 && tally.done == tally.total ? 0 : 1;
}

}  // namespace orl::cli
