// orlevane-bmp: describe, check and convert BMP files, one or a hundred thousand.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"
#include "icon.h"

namespace {

using orl::cli::CommonOptions;

const char* const kAbout =
    "Describe, check and convert BMP files: every header field, every file decoded or the reason why not, "
    "BMP to PNG, PNG to BMP or BMP to another kind of BMP, and icons and cursors made from pictures.";

const char* const kFooter = R"(Commands:
  info FILE...              the header fields of each file
  check PATH...             decode each file: PATH: ok, or PATH: STATUS: reason, and a summary
  convert IN OUT            one file, its format from OUT's name or --to
  convert --to png|bmp|dib PATH... -o FOLDER
                            many files, each at its path under the PATH it was found in
  icon -o OUT.ico IN...     an icon (or with --cursor a cursor) of one entry an input,
                            or with --sizes of those sizes

Folders give their files named *.bmp or *.dib in any case (convert --to bmp: *.png too),
with -r those of their subfolders, with --all-files every regular file. --files-from
FILE (- for standard input) reads one path a line, or NUL-separated with -0. Files
run in parallel (-j, the cores by default) and their results come in the order of the
files. A progress bar shows on standard error when it is a terminal. SIGINT (Ctrl-C),
SIGTERM and SIGHUP stop cleanly: files under way are finished, none is left half
written, and a summary says what was done; a pipe on standard output whose reader
went away stops the run the same way.

Exit status: 0 when every file was fine, 1 when any failed, 2 on bad usage; a stopped
run ends by the signal that stopped it (status 130 in the shell for Ctrl-C). Run
`orlevane-bmp COMMAND --help` for a command's options.

Examples:
  orlevane-bmp info scan.bmp
  orlevane-bmp check -r archive/
  find archive -name '*.bmp' -print0 | orlevane-bmp check --files-from - -0 --json
  orlevane-bmp convert in.bmp out.png
  orlevane-bmp convert --to png -r in/ -o out/
  orlevane-bmp convert - out.png < in.bmp
  orlevane-bmp convert --to png in.bmp - > out.png
  orlevane-bmp icon --sizes 16,32,48,256 -o favicon.ico logo.png)";

// The options every command takes: which files, how many threads, JSON.
void AddCommon(CLI::App& command, CommonOptions& options, const char* pathsName, bool folders) {
  command.add_option("paths", options.inputs.paths, folders ? "files and folders (- for standard input)"
                                                            : "files (- for standard input)")
      ->type_name(pathsName);
  command.add_flag("-r,--recursive", options.inputs.recursive, "folders: the files of their subfolders too");
  command.add_flag("--all-files", options.inputs.allFiles,
                   "folders: every regular file, not only those named *.bmp or *.dib");
  command.add_option("--files-from", options.inputs.filesFrom,
                     "read paths from FILE, one a line (- for standard input)")
      ->type_name("FILE");
  command.add_flag("-0,--null", options.inputs.nulSeparated, "--files-from: paths end with NUL, not a newline");
  command.add_option("-j,--jobs", options.jobs, "files at a time (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  command.add_flag("--json", options.json, "one JSON object a line for each file");
  command.add_flag("--no-progress", options.noProgress, "no progress bar, even on a terminal");
}

}  // namespace

int main(int argc, char** argv) {
  orl::cli::InitFileMode();
  CLI::App app(kAbout, "orlevane-bmp");
  app.set_version_flag("--version", std::string("orlevane-bmp ") + ORLEVANE_VERSION);
  app.footer(kFooter);
  app.require_subcommand(1);

  CommonOptions infoOptions;
  CLI::App* info = app.add_subcommand("info", "Print the header fields of BMP files.");
  AddCommon(*info, infoOptions, "FILE", true);
  info->footer(R"(Each file gives a block of its fields: container and number of pictures, size,
row order, header kind and size, bits a pixel, compression, the decoder's name of
the kind, palette entries, masks, alpha, resolution in pixels a metre and dpi,
colour space, intent, profile size, and where the pixel data lies. An icon's
entries follow, each with the same fields, and an animated cursor's (.ani) steps,
each with its frame's hotspot and its delay. --json gives the same fields, the
status and the message as one object a line.)");

  CommonOptions checkOptions;
  CLI::App* check = app.add_subcommand("check", "Decode BMP files and say which fail and why.");
  AddCommon(*check, checkOptions, "PATH", true);
  check->add_flag("-q,--quiet", checkOptions.quiet, "only the files that fail, and the summary");
  check->footer(R"(One line a file, PATH: ok or PATH: STATUS: reason, with the decoder's status
names (cannot open, truncated, not a BMP file, bad header, bad pixel data,
unsupported, too large, ...), then a summary: the files, how many were ok, how
many failed and how many of each status. Exit status 0 when all are ok, 1 when
any failed.)");

  orl::cli::ConvertOptions convertOptions;
  CLI::App* convert = app.add_subcommand("convert", "Convert BMP to PNG, PNG to BMP, or BMP to another kind of BMP.");
  AddCommon(*convert, convertOptions.common, "IN OUT | PATH...", true);
  convert->add_option("-o,--output-dir", convertOptions.outputDir,
                      "many files: write each into FOLDER, at its path under the PATH it was found in")
      ->type_name("FOLDER");
  convert->add_option("--to", convertOptions.to, "the output format (default: from OUT's name)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "bmp", "dib"}));
  convert->add_option("--kind", convertOptions.kind,
                      "the kind of BMP written (default auto: the smallest that keeps the picture)")
      ->type_name("KIND")
      ->check(CLI::IsMember(
          {"auto", "pal1", "pal2", "pal4", "pal8", "rle4", "rle8", "rgb555", "rgb565", "rgb24", "rgb32", "rgba32"}));
  convert->add_flag("--flip", convertOptions.flip, "turn the picture upside down");
  convert->add_option("--alpha", convertOptions.alpha, "straight: alpha kept (default); opaque: alpha dropped")
      ->type_name("MODE")
      ->check(CLI::IsMember({"opaque", "straight"}));
  convert->add_flag("-f,--force", convertOptions.force, "replace existing output files");
  convert->add_option("--png-level", convertOptions.pngLevel, "PNG compression level, 0 to 9 (default 6)")
      ->type_name("N")
      ->check(CLI::Range(0, 9));
  convert->add_flag("-q,--quiet", convertOptions.common.quiet, "no summary of many files, only the failures");
  convert->footer(R"(The input's format comes from its first bytes (PNG or BMP). BMP to PNG keeps
alpha and 16 bits a channel where the picture has them; PNG to BMP and BMP to BMP
write the kind of --kind; --to dib writes it without the 14-byte file header, as
the clipboard holds it. An animated cursor (.ani) gives one picture a step:
OUT.png becomes OUT-0.png, OUT-1.png, and so on. An existing output is never
replaced without --force; each output is written to a hidden file beside it and
renamed into place when complete. IN may be - (standard input) and OUT - (standard
output, with --to).
Failures go to standard error as IN: STATUS: reason, and with -o a summary.)");

  orl::cli::IconOptions iconOptions;
  CLI::App* icon = orl::cli::AddIconCommand(app, iconOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  orl::cli::InstallStopHandlers();
  int status = 2;
  if (info->parsed()) {
    status = orl::cli::RunInfo(infoOptions);
  } else if (check->parsed()) {
    status = orl::cli::RunCheck(checkOptions);
  } else if (convert->parsed()) {
    status = orl::cli::RunConvert(convertOptions);
  } else if (icon->parsed()) {
    status = orl::cli::RunIcon(iconOptions);
  }
  if (const int signal = orl::cli::StopSignal(); signal != 0) {
    // Everything is written: end by the signal, as the caller expects of a stopped program.
    std::fflush(stdout);
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    raise(signal);
  }
  return status;
}
