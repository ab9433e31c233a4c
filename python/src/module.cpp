// orlevane._native: the decoder and encoder for the package's Python parts, which
// check every argument before calling in.
#include "native.h"

#include <pybind11/stl.h>

namespace py = pybind11;
using orlpy::Decoder;

namespace {

// Plain casts with no range checks: the integers must already be values of the enums, as taken
// from the tables published below.
orlpy::DecodeRequest Request(int format, int alpha, int image, unsigned threads, std::uint64_t maxPixels,
                             int colour) {
  orlpy::DecodeRequest r;
  r.format = static_cast<orl_bmp_format>(format);
  r.alpha = static_cast<orl_bmp_alpha>(alpha);
  r.image = image;
  r.threads = threads;
  r.maxPixels = maxPixels;
  r.colour = static_cast<orl_bmp_colour>(colour);
  return r;
}

}  // namespace

// Runs at import. The tables give the Python side the library's enum values by name as plain
// integers; these come back as arguments and are cast to the enums again, so no number needs
// repeating in Python.
PYBIND11_MODULE(_native, m) {
  m.doc() = "Orlevane's BMP decoder and encoder; use the orlevane package, not this module.";

  // What this build of the library offers, by the names the Python side uses.
  py::dict formats;
  formats["RGBA8"] = static_cast<int>(ORL_BMP_RGBA8);
  formats["BGRA8"] = static_cast<int>(ORL_BMP_BGRA8);
  formats["RGB8"] = static_cast<int>(ORL_BMP_RGB8);
  formats["BGR8"] = static_cast<int>(ORL_BMP_BGR8);
  formats["GREY8"] = static_cast<int>(ORL_BMP_GREY8);
  formats["RGBA16"] = static_cast<int>(ORL_BMP_RGBA16);
  formats["INDEX8"] = static_cast<int>(ORL_BMP_INDEX8);
  m.attr("FORMATS") = formats;
  py::dict kinds;
  // Indexed by the enum's value: the names must stay in the enum's order, with ORL_BMP_KIND_AUTO
  // as 0 and one name for each value up to ORL_BMP_KIND_RGBA32. A kind added inside that run needs
  // its name at the same place.
  const char* names[] = {"auto", "pal1", "pal4", "pal8", "rle4", "rle8", "rgb555", "rgb565", "rgb24", "rgb32", "rgba32"};
  for (int k = ORL_BMP_KIND_AUTO; k <= ORL_BMP_KIND_RGBA32; ++k) kinds[names[k]] = k;
  // Added by name because it isn't part of the run the loop covers.
  kinds["pal2"] = static_cast<int>(ORL_BMP_KIND_PAL2);
  m.attr("KINDS") = kinds;
  // A table apart from KINDS: both have an "auto", but they belong to different enums and aren't
  // interchangeable.
  py::dict entryKindNames;
  entryKindNames["auto"] = static_cast<int>(ORL_BMP_ENTRY_AUTO);
  entryKindNames["bmp"] = static_cast<int>(ORL_BMP_ENTRY_BMP);
  entryKindNames["png"] = static_cast<int>(ORL_BMP_ENTRY_PNG);
  m.attr("ENTRY_KINDS") = entryKindNames;
  py::dict colours;
  colours["srgb"] = static_cast<int>(ORL_BMP_COLOUR_SRGB);
  colours["as-stored"] = static_cast<int>(ORL_BMP_COLOUR_AS_STORED);
  m.attr("COLOURS") = colours;

  // Registered before Decoder, so that the constructor's signature shows the Python type and not
  // the C++ one.
  py::enum_<Decoder::Kind>(m, "Kind")
      .value("PATH", Decoder::Kind::Path)
      .value("BUFFER", Decoder::Kind::Buffer)
      .value("STREAM", Decoder::Kind::Stream);

  py::class_<Decoder>(m, "Decoder")
      .def(py::init<Decoder::Kind, py::object>(), py::arg("kind"), py::arg("source"))
      .def("info", &Decoder::Info, py::arg("index"))
      .def(
          "decode",
          [](Decoder& d, int format, int alpha, int image, unsigned threads, std::uint64_t max_pixels, int colour) {
            // DecodeRequest isn't exposed to Python, so the arguments arrive one by one and are
            // gathered here.
            return d.Decode(Request(format, alpha, image, threads, max_pixels, colour));
          },
          py::arg("format"), py::arg("alpha"), py::arg("image"), py::arg("threads"), py::arg("max_pixels"),
          py::arg("colour"))
      .def(
          "decode_rows",
          [](Decoder& d, int format, int alpha, int image, unsigned threads, std::uint64_t max_pixels, int colour,
             const py::object& row) {
            // The row callable gets the row number and its array; a true result ends the decode
            // early without an error.
            d.DecodeRows(Request(format, alpha, image, threads, max_pixels, colour), row);
          },
          py::arg("format"), py::arg("alpha"), py::arg("image"), py::arg("threads"), py::arg("max_pixels"),
          py::arg("colour"), py::arg("row"))
      .def("palette", &Decoder::Palette)
      .def("profile", &Decoder::Profile);

  // With a path the file is written and the write callable isn't used; with None as the path, the
  // encoded pieces go to write.
  m.def(
      "encode",
      [](const py::object& path, const py::array& pixels, int format, int kind, bool top_down, std::int32_t x_ppm,
         std::int32_t y_ppm, const py::object& profile, const py::object& write) {
        orl_bmp_encode_options options;
        // Before the fields below, which it would otherwise overwrite.
        orl_bmp_default_encode_options(&options);
        options.kind = static_cast<orl_bmp_kind>(kind);
        options.top_down = top_down ? 1 : 0;
        options.x_pixels_per_metre = x_ppm;
        options.y_pixels_per_metre = y_ppm;
        // Declared outside the if because options keeps only a pointer into it: the string has to
        // live until Encode returns. With None as the profile, the default profile fields stand.
        std::string bytes;
        if (!profile.is_none()) {
          bytes = profile.cast<std::string>();
          options.icc_profile = bytes.data();
          options.icc_profile_size = static_cast<std::uint32_t>(bytes.size());
        }
        orlpy::Encode(path, pixels, static_cast<orl_bmp_format>(format), options, write);
      },
      py::arg("path"), py::arg("pixels"), py::arg("format"), py::arg("kind"), py::arg("top_down"),
      py::arg("x_pixels_per_metre"), py::arg("y_pixels_per_metre"), py::arg("icc_profile"),
      py::arg("write"));

  // The four lists run in parallel, item i of each describing entry i. Returns None after writing
  // to a path, or the encoded bytes when the path is None.
  m.def(
      "encode_icon",
      [](const py::object& path, const py::list& arrays, const std::vector<int>& entryFormats,
         const std::vector<int>& entryKinds, const std::vector<std::pair<std::int32_t, std::int32_t>>& hotspots,
         bool cursor) {
        // All are compared with the formats' length, which bounds the loop below: two formats need
        // two arrays, two kinds and two hotspots, else an index would run past a shorter list.
        if (arrays.size() != entryFormats.size() || entryKinds.size() != entryFormats.size() ||
            hotspots.size() != entryFormats.size())
          throw py::value_error("one format, kind and hotspot an array");
        std::vector<orlpy::IconPicture> pictures;
        // An item that isn't a NumPy array raises here and isn't converted. Each picture holds a
        // reference to its array, which keeps the pixels alive while the encoder reads them
        // through bare pointers.
        for (std::size_t i = 0; i < entryFormats.size(); ++i)
          pictures.push_back({arrays[i].cast<py::array>(), static_cast<orl_bmp_format>(entryFormats[i]),
                              static_cast<orl_bmp_entry_kind>(entryKinds[i]), hotspots[i].first,
                              hotspots[i].second});
        return orlpy::EncodeIcon(path, pictures, cursor);
      },
      py::arg("path"), py::arg("arrays"), py::arg("formats"), py::arg("kinds"), py::arg("hotspots"),
      py::arg("cursor"));

  // Takes the status as a plain integer, the form in which Raise hands it to the Python side.
  m.def(
      "status_name", [](int status) { return std::string(orl_bmp_status_name(static_cast<orl_bmp_status>(status))); },
      py::arg("status"));
}
