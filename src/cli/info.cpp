// info: the header fields of each file, as a block, JSON, chosen fields or a format
// string; on request the palette and the count of distinct colours.

#include <sys/stat.h>

#include <algorithm>

#include "colours.h"
#include "commands.h"
#include "describe.h"
#include "picture.h"

namespace orl::cli {
namespace {

// What a file's pictures are called: an animated cursor's steps, an icon's entries.
const char* PictureWord(const orl::bmp::Info& info) { return std::string(info.container) == "ani" ? "step" : "entry"; }

using orl::bmp::Decoder;
using orl::bmp::Info;

// What is known of one file before an output form is chosen. The fields stay a null value when
// reading fails early, which Run tests before merging them.
struct Described {
  Outcome outcome;
  ordered_json fields;   // every field, as --json prints them
  std::string block;     // the readable block (without the path line)
  std::string entries;   // an icon's entries, each a block of its own
  std::vector<std::uint8_t> palette;  // red, green, blue, alpha an entry
};

// An embedded profile's description (its 'desc' tag), under the profile's size.
void AddProfileDescription(Decoder& decoder, const Info& info, Described& out) {
  std::vector<std::uint8_t> profile;
  // A profile that cannot be read only leaves out its description; the file still counts as read.
  if (info.profileSize == 0 || decoder.ReadProfile(profile) != Status::Ok) return;
  const std::string description = ProfileDescription(profile);
  if (description.empty()) return;
  out.fields["profile_description"] = description;
  // The line with an empty value, less its newline, is the start of the block's own profile line,
  // so searching for it finds where to insert. This holds only while DescribeText writes that line
  // with FieldLine's layout and the same indent.
  std::string label = FieldLine("  ", "profile", "");
  label.pop_back();  // the line's end
  const std::size_t at = out.block.find(label);
  const std::size_t end = at == std::string::npos ? std::string::npos : out.block.find('\n', at);
  const std::string line = FieldLine("  ", "profile desc", description);
  if (end == std::string::npos) {
    out.block += line;
  } else {
    out.block.insert(end + 1, line);
  }
}

// Reads the info of every picture before filling in anything, so one bad entry fails the whole
// file with no fields set. A file with a single picture gets no entries list.
void DescribeBmp(Decoder& decoder, bool palette, Described& out) {
  Info info;
  out.outcome.status = decoder.ReadInfo(info);
  std::vector<Info> entries;
  for (std::uint32_t i = 0; out.outcome.ok() && info.images > 1 && i < info.images; ++i) {
    Info entry;
    out.outcome.status = decoder.ReadImageInfo(static_cast<int>(i), entry);
    if (out.outcome.ok()) {
      entries.push_back(entry);
    } else {
      // Only the prefix, such as "entry 2 of 3: "; the decoder's own message is added after the
      // loop.
      out.outcome.message = std::string(PictureWord(info)) + " " + std::to_string(i + 1) + " of " + std::to_string(info.images) + ": ";
    }
  }
  if (!out.outcome.ok()) {
    out.outcome.message += decoder.Message();
    return;
  }
  out.fields = DescribeJson(info);
  out.block = DescribeText(info, "  ");
  AddProfileDescription(decoder, info, out);
  const std::uint32_t warnings = decoder.Warnings();
  out.fields["warnings"] = WarningJson(warnings);
  out.block += FieldLine("  ", "warnings", warnings == 0 ? "none" : WarningList(warnings));
  // The default entry's palette, as the decoder reads it.
  if (palette && decoder.ReadPalette(out.palette) != Status::Ok) {
    // The fields and the block are filled by now, so JSON output of this failure still carries
    // them.
    out.outcome = {Status::Truncated, "the palette cannot be read"};
    return;
  }
  if (entries.empty()) return;
  ordered_json list = ordered_json::array();
  // The text counts from 1 and the JSON array from 0: "entry 1 of 3" is entries.0 in a field name.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    list.push_back(DescribeJson(entries[i]));
    out.entries += std::string("  ") + PictureWord(info) + " " + std::to_string(i + 1) + " of " + std::to_string(entries.size()) + "\n" +
                 DescribeText(entries[i], "    ");
  }
  out.fields["entries"] = list;
}

void DescribePng(OpenedInput& input, Described& out) {
  PngInfo png;
  out.outcome = InspectPng(input.source, png, false);
  if (!out.outcome.ok()) return;
  out.fields = DescribePngJson(png);
  out.block = DescribePngText(png, "  ");
  // Kept whether or not the palette was asked for; Run shows it only with that option.
  out.palette = png.palette;
}

// Standard input can be read only once, so its type is found first and the same source is handed
// on. A named file goes straight to the decoder, and is opened a second time only when the decoder
// refuses it.
Described Describe(const Input& input, bool palette) {
  Described out;
  if (!input.error.empty()) {
    out.outcome = {Status::CannotOpen, input.error};
    return out;
  }
  OpenedInput opened;
  if (input.path == "-") {
    out.outcome = OpenInput("-", opened);
    if (!out.outcome.ok()) return out;
    if (opened.png) {
      DescribePng(opened, out);
    } else {
      // The decoder reads through a pointer to opened.source, so `opened` must outlive it.
      Decoder decoder = Decoder::OpenStream(ReadByteSource, &opened.source);
      DescribeBmp(decoder, palette, out);
    }
    return out;
  }
  Decoder decoder = Decoder::OpenFile(input.path.c_str());
  DescribeBmp(decoder, palette, out);
  // The second opening either gives a better reason for the failure or finds a PNG; when it does
  // neither, the decoder's outcome stands.
  if (out.outcome.status == Status::CannotOpen || out.outcome.status == Status::NotBmp) {
    const Outcome why = OpenInput(input.path, opened);
    if (!why.ok()) {
      out.outcome = why;
    } else if (opened.png) {
      out.outcome = {};
      DescribePng(opened, out);
    }
  }
  return out;
}

// A file's output held as text, so that files can be worked on in parallel and still be printed in
// order.
struct Result {
  std::string text;
  bool ok = false;
  bool error = false;  // text goes to standard error
};

Result Run(const Input& input, const InfoOptions& options, const ReadOptions& read) {
  Described d = Describe(input, options.palette);
  if (d.outcome.ok()) {
    struct stat st {};
    // Standard input has no file size, and a failed stat leaves the field out without failing the
    // file.
    if (input.path != "-" && stat(input.path.c_str(), &st) == 0) {
      d.fields["file_size"] = static_cast<std::uint64_t>(st.st_size);
      d.block += FieldLine("  ", "file size", std::to_string(st.st_size) + " bytes");
    }
    if (options.palette) AddPalette(d.palette, d.fields, d.block);
    if (options.colours && d.outcome.ok()) {
      const Outcome counted = AddColourCount(input.path, read, d.fields, d.block);
      // A failed count fails the file, though the fields gathered so far remain for JSON.
      if (!counted.ok()) d.outcome = counted;
    }
  }

  Result r;
  r.ok = d.outcome.ok();
  // Built after the colour count so that it reports the final outcome. The head goes in first
  // because ordered_json keeps the order of insertion.
  ordered_json j = JsonHead(input.path, d.outcome);
  if (d.fields.is_object()) j.update(d.fields);
  // Chosen fields win over JSON, JSON over a format, and a format over the block. The first two
  // print failed files as well, on standard output; the others send one line to standard error.
  if (!options.fields.empty()) {
    ordered_json chosen;
    std::size_t start = 0;
    // For "a,b" start goes 0, 2, 4 and stops past the length 3. Empty names, as in "a,,b" or after
    // a trailing comma, are skipped.
    while (start <= options.fields.size()) {
      std::size_t comma = options.fields.find(',', start);
      if (comma == std::string::npos) comma = options.fields.size();
      const std::string name = options.fields.substr(start, comma - start);
      if (!name.empty()) {
        const ordered_json* value = FindField(j, name);
        // The dotted name itself becomes the key, not a nested object, and a field the file lacks
        // is null, not an error.
        chosen[name] = value != nullptr ? *value : ordered_json(nullptr);
      }
      start = comma + 1;
    }
    r.text = Dump(chosen);
  } else if (options.common.json) {
    r.text = Dump(j);
  } else if (!options.format.empty()) {
    if (r.ok) {
      // No line end is added here; a format that wants one has \n in it.
      r.text = RenderFormat(options.format, j);
    } else {
      r.text = Line(input.path, d.outcome);
      r.error = true;
    }
  } else if (!r.ok) {
    r.text = Line(input.path, d.outcome);
    r.error = true;
  } else {
    r.text = input.path + "\n" + d.block + d.entries;
  }
  return r;
}

}  // namespace

// Returns 2 for a bad format or memory limit, 1 when a file failed or the run was stopped early,
// else 0; Gather's own code is passed on. The format is checked before any file is looked at.
int RunInfo(const InfoOptions& options) {
  const CommonOptions& common = options.common;
  std::string error;
  if (!options.format.empty() && !CheckFormat(options.format, error)) {
    std::fprintf(stderr, "orlevane-bmp info: %s\n", error.c_str());
    return 2;
  }
  std::vector<Input> inputs;
  if (const int usage = Gather(common, inputs); usage != 0) return usage;
  const std::uint64_t limit = MemoryLimit(common);
  if (limit == 0) return 2;
  // One budget for all files, shared through `read` by the workers running at the same time.
  MemoryBudget budget(limit);
  ReadOptions read;
  read.budget = &budget;
  // A single file may use all the threads itself; with several, the files run in parallel and each
  // gets one.
  read.threads = inputs.size() == 1 ? Jobs(common) : 1;
  // Sized once up front, so each worker writes to its own element and the vector never moves under
  // the others.
  std::vector<Result> results(inputs.size());
  bool allOk = true;
  bool blockShown = false;
  const bool blocks = !common.json && options.format.empty() && options.fields.empty();
  // The first function does the work of a file, the second prints it. The second changes
  // blockShown and allOk without a lock, so it relies on being called for one file at a time.
  const std::size_t done = RunInOrder(
      inputs.size(), Jobs(common), Progress(common), [&](std::size_t i) { results[i] = Run(inputs[i], options, read); },
      [&](std::size_t i) {
        if (results[i].error) {
          // Standard output is buffered, so it is flushed first to keep the error line after the
          // files before it.
          std::fflush(stdout);
          Write(stderr, results[i].text);
        } else {
          // An empty line goes between blocks, not before the first; error lines do not count as
          // blocks.
          if (blocks && blockShown) Write(stdout, "\n");
          Write(stdout, results[i].text);
          blockShown = true;
        }
        allOk = allOk && results[i].ok;
        // Frees the text once printed, so a long run does not hold every file's output.
        results[i] = {};
      });
  if (StopSignal() != 0) {
    std::fprintf(stderr, "orlevane-bmp: stopped by %s after %zu of %zu files\n", SignalName(StopSignal()), done,
                 inputs.size());
  }
  // Files never reached also make the result 1, even when all those finished were fine.
  return allOk && done == inputs.size() ? 0 : 1;
}

}  // namespace orl::cli
