// orlevane-bmp: describe, check, compare and convert BMP files, one or a hundred thousand.

#include <malloc.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <orlevane/version.h>
#include <cstdio>

#include "commands.h"
#include "icon.h"
#include "picture.h"

namespace {

using orl::cli::CommonOptions;

// Builds the command line with CLI11, runs the one command it names and turns the outcome into an
// exit status or a signal. Each Add function declares a subcommand and binds its options by
// reference to a struct that main owns; parsing fills that struct, and main hands it to the Run
// function of the subcommand that was parsed. Bad usage ends with status 2 before any command
// starts. A run stopped by a signal ends by raising that signal again once the output is flushed.
const char* const kAbout =
    "Describe, check, compare and convert BMP files: every header field, every file decoded or the reason why "
    "not, the pixels two pictures differ in, BMP to PNG, PPM, PAM, JPEG, WebP or another kind of BMP, and icons "
    "and cursors made from pictures.";

// Plain text that nothing checks against the code, so a change to the options, the folder
// extensions or the exit statuses has to be repeated here. The statuses for bad usage and for a
// stopped run are made in main; the others come from the Run functions.
const char* const kFooter = R"(Commands:
  info FILE...              the header fields of each file
  check PATH...             decode each file: PATH: ok, or PATH: STATUS: reason, and a summary
  compare A B               the pixels two pictures differ in
  convert IN OUT            one file, its format from OUT's name or --to
  convert --to FORMAT PATH... -o FOLDER
                            many files, each at its path under the PATH it was found in
  icon -o OUT.ico IN...     an icon (or with --cursor a cursor) of one entry an input,
                            or with --sizes of those sizes

Folders give their files named *.bmp, *.dib, *.ico, *.cur or *.png in any case,
with -r those of their subfolders (never the output folder of convert), with
--all-files every regular file; a file, folder or link in them that cannot be read
or followed fails with the system's reason. --files-from FILE (- for standard
input) reads one path a line, or NUL-separated with -0. Files run in parallel (-j,
the cores by default; --memory, half the machine's memory by default, is what the
pictures under way may take together) and their results come in the order of the
files. A progress bar shows on standard error when it is a terminal. SIGINT
(Ctrl-C), SIGTERM and SIGHUP stop cleanly: files under way are finished, none is
left half written, and a summary says what was done; a second one ends the run at
once, removing what was being written. A pipe on standard output whose reader went
away stops the run the same way.

Exit status: 0 when every file was fine, 1 when any failed, 2 on bad usage; a stopped
run ends by the signal that stopped it (status 130 in the shell for Ctrl-C). Run
`orlevane-bmp COMMAND --help` for a command's options.)";

// One example a line; help2man keeps them apart in their own section.
const char* const kExamples = R"(Examples:
  orlevane-bmp info scan.bmp
  orlevane-bmp info --format '%f %w x %h %k %b bits %[dpi]\n' *.bmp
  orlevane-bmp check -r archive/
  orlevane-bmp check --strict -r archive/
  find archive -name '*.bmp' -print0 | orlevane-bmp check --files-from - -0 --json
  orlevane-bmp compare --fuzz 2 a.bmp b.png --diff where.png
  orlevane-bmp convert in.bmp out.png
  orlevane-bmp convert --to webp -r in/ -o out/
  orlevane-bmp convert - out.png < in.bmp
  orlevane-bmp convert --to png in.bmp - > out.png
  orlevane-bmp icon --sizes 16,32,48,256 -o favicon.ico logo.png)";

// The options every command takes: which files, how many threads, JSON.
void AddCommon(CLI::App& command, CommonOptions& options, const char* pathsName) {
  // Not marked as required, so the parser accepts a command without paths, as when --files-from
  // supplies them all. The type name only changes the placeholder shown in the help.
  command.add_option("paths", options.inputs.paths, "files and folders (- for standard input)")->type_name(pathsName);
  command.add_flag("-r,--recursive", options.inputs.recursive, "folders: the files of their subfolders too");
  // Makes the folder walk take each regular file before any extension is looked at. The extensions
  // in this text are a copy for the reader and do not set what is matched.
  command.add_flag("--all-files", options.inputs.allFiles,
                   "folders: every regular file, not only those named *.bmp, *.dib, *.ico, *.cur or *.png");
  // Left empty, it means there is no list: CollectInputs then returns after the paths given on the
  // command line. Paths from the list are added after those.
  command.add_option("--files-from", options.inputs.filesFrom,
                     "read paths from FILE, one a line (- for standard input)")
      ->type_name("FILE");
  // Also turns off the removal of a carriage return at the end of a path, which is done for lists
  // of lines only. A name that holds a newline can therefore be passed whole.
  command.add_flag("-0,--null", options.inputs.nulSeparated, "--files-from: paths end with NUL, not a newline");
  // The range is checked while parsing, so -j 0 is bad usage and ends with status 2 before any
  // file is opened.
  command.add_option("-j,--jobs", options.jobs, "files at a time (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  command.add_option("--memory", options.memory,
                     "what the pictures under way may take together, as 512M or 4G (default: half the "
                     "machine's memory); a file waits until it fits, and one larger runs alone")
      ->type_name("LIMIT");
  command.add_flag("--json", options.json, "one JSON object a line for each file");
  command.add_flag("--no-progress", options.noProgress, "no progress bar, even on a terminal");
}

// The returned subcommand belongs to `app`; main keeps the pointer only to ask whether it was
// parsed. `o` is bound by reference and must outlive the parse.
CLI::App* AddInfo(CLI::App& app, orl::cli::InfoOptions& o) {
  CLI::App* info = app.add_subcommand("info", "Print the header fields of BMP (and PNG) files.");
  AddCommon(*info, o.common, "FILE");
  info->add_option("--format", o.format, "a line a file: the format with the file's fields put in (below)")
      ->type_name("TEXT");
  info->add_option("--fields", o.fields, "JSON of these fields alone, in this order (names as --json gives them)")
      ->type_name("A,B,...");
  info->add_flag("--palette", o.palette, "the palette's entries: index, red, green, blue, alpha");
  // Two spellings of one flag, both setting the same member.
  info->add_flag("--colours,--colors", o.colours, "decode the picture and count its distinct colours");
  // A raw string, so the backslash sequences explained at its end reach the user as typed instead
  // of turning into a newline and a tab.
  info->footer(R"(Each file gives a block of its fields: container and number of pictures, size,
row order, header kind and size, bits a pixel, compression, the decoder's name of
the kind, palette entries, masks, alpha, resolution in pixels a metre and dpi,
colour space, intent, profile size, where the pixel data lies, and the file's
size. An icon's entries follow, each with the same fields. --json gives the same
fields, the status and the message as one object a line. Files that cannot be
described give PATH: STATUS: reason on standard error.

--format fields: %f path, %w width, %h height, %k kind, %b bits a pixel,
%c compression, %m container, %n images, %s file size in bytes, %x and %y dpi,
%% a percent sign, %[NAME] any field of the JSON output (%[dpi], %[masks.red],
%[entries.0.kind]); \n, \t and \\ are a newline, a tab and a backslash.)");
  return info;
}

CLI::App* AddCheck(CLI::App& app, orl::cli::CheckOptions& o) {
  CLI::App* check = app.add_subcommand("check", "Decode BMP (and PNG) files and say which fail and why.");
  AddCommon(*check, o.common, "PATH");
  // The member lies in CommonOptions, but the flag is declared by the commands that offer it and
  // not in AddCommon. That is why info refuses -q as an unknown option.
  check->add_flag("-q,--quiet", o.common.quiet, "only the files that fail, and the summary");
  check->add_flag("--strict", o.strict, "files the decoder had to tolerate something in (warnings) fail");
  check->footer(R"(One line a file, PATH: ok or PATH: STATUS: reason, with the decoder's status
names (cannot open, truncated, not a BMP file, bad header, bad pixel data,
unsupported, too large, ...), then a summary: the files, how many were ok, how
many failed and how many of each status. A PNG file's stream is checked to its
end. Exit status 0 when all are ok, 1 when any failed.)");
  return check;
}

// Leaves out AddCommon because it works on exactly two pictures: folders, lists and --jobs are not
// accepted here, and --json is declared again on the command's own struct.
CLI::App* AddCompare(CLI::App& app, orl::cli::CompareOptions& o) {
  CLI::App* compare = app.add_subcommand("compare", "Compare the pixels of two pictures.");
  // A missing A or B is a parse error, so it ends with status 2 and cannot be mistaken for the 1
  // that means the pictures differ.
  compare->add_option("a", o.a, "the first picture (BMP or PNG)")->required()->type_name("A");
  compare->add_option("b", o.b, "the second picture")->required()->type_name("B");
  // The upper bound is the largest difference two 16-bit channels can have; for pictures compared
  // on the 0 to 255 scale, 255 already lets every difference pass.
  compare->add_option("--fuzz", o.fuzz, "differences of a channel up to N do not count (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  compare->add_option("--diff", o.diff, "write a PNG picture of where they differ (red)")->type_name("OUT.png");
  compare->add_flag("-f,--force", o.force, "replace an existing --diff file");
  compare->add_flag("--json", o.json, "the result as one JSON object");
  compare->footer(R"(Prints how many pixels differ, the largest difference of a channel (alpha
too; 0 to 255, or 65535 when both pictures have 16 bits a channel) and the PSNR.
Pictures of different sizes differ. Exit status 0 when they are equal (within
--fuzz), 1 when they differ, 2 on an error.)");
  return compare;
}

// Both forms of the command, IN OUT and many paths with -o, fill the same list of paths. The
// parser does not tell them apart, nor does it check that the options given fit the chosen format:
// --kind together with --to png parses.
CLI::App* AddConvert(CLI::App& app, orl::cli::ConvertOptions& o) {
  CLI::App* convert =
      app.add_subcommand("convert", "Convert BMP or PNG to PNG, BMP, PPM, PAM, JPEG or WebP.");
  AddCommon(*convert, o.common, "IN OUT | PATH...");
  convert->add_option("-o,--output-dir", o.outputDir,
                      "many files: write each into FOLDER, at its path under the PATH it was found in")
      ->type_name("FOLDER");
  // IsMember compares the exact text, in this case only: jpeg is accepted, while JPEG and jpg are
  // bad usage. A new format has to be added to this set as well as to the help texts.
  convert->add_option("--to", o.to,
                      "the output format: png, bmp, dib, ppm, pam, jpeg or webp (default: from OUT's name)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "bmp", "dib", "ppm", "pam", "jpeg", "webp"}));
  convert->add_flag("--force-format", o.forceFormat, "write --to's format even under a name of another");
  // The names are matched exactly, as for --to, and the set must follow the kinds that can be
  // written.
  convert->add_option("--kind", o.kind, "the kind of BMP written (default auto: the smallest that keeps the picture)")
      ->type_name("KIND")
      ->check(CLI::IsMember(
          {"auto", "pal1", "pal2", "pal4", "pal8", "rle4", "rle8", "rgb555", "rgb565", "rgb24", "rgb32", "rgba32"}));
  convert->add_flag("--flip", o.flip, "turn the picture upside down");
  convert->add_option("--alpha", o.alpha, "straight: alpha kept (default); opaque: alpha dropped")
      ->type_name("MODE")
      ->check(CLI::IsMember({"opaque", "straight"}));
  convert->add_flag("--partial", o.partial,
                    "write what a damaged BMP file holds (its rows before the fault, the rest transparent "
                    "black); the file still counts as failed");
  // Only this spelling is declared, unlike --colours in info, which has a second one.
  convert->add_option("--colour", o.colour,
                      "srgb: an embedded profile takes the colours to sRGB (default); as-stored: the colours "
                      "as the file stores them")
      ->type_name("MODE")
      ->check(CLI::IsMember({"srgb", "as-stored"}));
  // The tie to --colour as-stored stands in the help text alone; the parser accepts the flag
  // without it.
  convert->add_flag("--keep-profile", o.keepProfile,
                    "with --colour as-stored: the embedded profile goes with the pixels (PNG: an iCCP chunk; "
                    "BMP: embedded)");
  convert->add_flag("-f,--force", o.force, "replace existing output files");
  convert->add_option("--png-level", o.pngLevel, "PNG compression level, 0 to 9 (default 6)")
      ->type_name("N")
      ->check(CLI::Range(0, 9));
  // One option with two meanings: JPEG falls back to 90 without it, while for WebP its mere
  // presence switches from lossless to lossy. Leaving it out must therefore stay distinguishable
  // from giving 90.
  convert->add_option("--quality", o.quality, "JPEG quality (default 90); WebP: lossy at this quality")
      ->type_name("Q")
      ->check(CLI::Range(0, 100));
  // No validator is attached here, so the parser does not check the #RRGGBB form. In a shell, a
  // separate word that starts with # needs quotes, or it begins a comment.
  convert->add_option("--background", o.background, "JPEG: the colour alpha is flattened on (default white)")
      ->type_name("#RRGGBB");
  convert->add_flag("-q,--quiet", o.common.quiet, "no summary of many files, only the failures");
  convert->footer(R"(The input's format comes from its first bytes (PNG or BMP). PNG and PAM keep
alpha and 16 bits a channel where the picture has them, PPM keeps 16 bits and
drops alpha; WebP keeps alpha, lossless unless --quality is given; JPEG flattens
alpha on --background and says so. PNG to BMP and BMP to BMP write the kind of
--kind; --to dib writes it without the 14-byte file header, as the clipboard holds
it. An animated cursor (.ani) gives one picture a step: OUT.png becomes OUT-0.png,
OUT-1.png, and so on. An OUT named as another format than --to is refused
(--force-format writes it). An existing output is never replaced without --force; each output is
written to a hidden file beside it and renamed into place when complete. IN may
be - (standard input) and OUT - (standard output, with --to). Failures go to
standard error as IN: STATUS: reason, and with -o a summary.)");
  return convert;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks of 4 MiB or more (pictures) go back to the system when freed: with the
  // threshold left to move, each thread's heap would keep the largest picture it
  // saw, past --memory. Smaller ones (read buffers, small pictures) stay in the heap
  // for the next file, up to 8 MiB of them at its top.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Both limits hold for the whole process and are set before a command can start threads or load
  // pictures. 4 << 20 is 4194304 bytes and 8 << 20 is 8388608.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  orl::cli::InitFileMode();
  CLI::App app(kAbout, "orlevane-bmp");
  app.set_version_flag("--version", std::string("orlevane-bmp ") + ORLEVANE_VERSION_STRING);
  app.footer(std::string(kFooter) + "\n\n" + kExamples);
  // Exactly one subcommand: none at all is a parse error, handled below with status 2.
  app.require_subcommand(1);

  // These structs hold the values the parser writes through references, so they must stay in place
  // until the parse is over and the chosen command has returned.
  orl::cli::InfoOptions infoOptions;
  orl::cli::CheckOptions checkOptions;
  orl::cli::CompareOptions compareOptions;
  orl::cli::ConvertOptions convertOptions;
  CLI::App* info = AddInfo(app, infoOptions);
  CLI::App* check = AddCheck(app, checkOptions);
  CLI::App* compare = AddCompare(app, compareOptions);
  CLI::App* convert = AddConvert(app, convertOptions);
  orl::cli::IconOptions iconOptions;
  // Follows the same pattern as the four above: options bound to a struct of main, and a pointer
  // to ask after the parse.
  CLI::App* icon = orl::cli::AddIconCommand(app, iconOptions);

  // CLI11 reports help and version requests as exceptions too. Their types derive from ParseError,
  // so they have to be caught before it, or --help would end with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints; its return value is dropped because CLI11 has a code of
    // its own for each kind of error. A value out of range, for one, would give 105 where the help
    // promises 2.
    app.exit(e);
    return 2;
  }

  // Comes after the parse, so help and usage errors run with the signals' usual handling, and
  // before the command, so that the whole run is covered.
  orl::cli::InstallStopHandlers();
  // Kept only if none of the branches below is taken.
  int status = 2;
  if (info->parsed()) {
    status = orl::cli::RunInfo(infoOptions);
  } else if (check->parsed()) {
    status = orl::cli::RunCheck(checkOptions);
  } else if (compare->parsed()) {
    status = orl::cli::RunCompare(compareOptions);
  } else if (convert->parsed()) {
    status = orl::cli::RunConvert(convertOptions);
  } else if (icon->parsed()) {
    status = orl::cli::RunIcon(iconOptions);
  }
  // Asked once the command has returned, so the files under way have been dealt with. A stop takes
  // precedence over the command's own status.
  if (const int signal = orl::cli::StopSignal(); signal != 0) {
    // Everything is written: end by the signal, as the caller expects of a stopped program.
    std::fflush(stdout);
    // Death by a signal skips the flushing that a normal exit does, so buffered output has to go
    // out before the raise.
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    // With the default action back in place this ends the process, and a shell reports 128 plus
    // the number: 130 for SIGINT (2), 143 for SIGTERM (15). Without the reset, the installed
    // handler would run again instead.
    raise(signal);
  }
  return status;
}
