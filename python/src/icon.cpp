// Encoding arrays as the entries of an icon or cursor, to a file or to bytes.
#include <string>
#include <vector>

#include "native.h"

namespace orlpy {

namespace {

struct Block {
  void* data = nullptr;
  std::size_t size = 0;
  ~Block() { orl_bmp_free(data); }
};

// The entry of an array whose pixels are packed; its rows may be any distance apart,
// either way (a negative stride: the lowest address holds the bottom row).
orl_bmp_icon_entry EntryOf(const IconPicture& p) {
  const py::array& a = p.pixels;
  if (a.ndim() < 2 || a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX)
    throw py::value_error("an entry must be (height, width[, channels]), each under 2**31");
  orl_bmp_icon_entry e{};
  e.height = static_cast<std::int32_t>(a.shape(0));
  e.width = static_cast<std::int32_t>(a.shape(1));
  e.stride = a.strides(0);
  const auto* first = static_cast<const unsigned char*>(a.data());
  e.pixels = e.stride < 0 && e.height > 0 ? first + e.stride * (e.height - 1) : first;
  e.format = p.format;
  e.kind = p.kind;
  e.hotspot_x = p.hotspotX;
  e.hotspot_y = p.hotspotY;
  return e;
}

}  // namespace

// The icon encoder keeps no reason for orl_bmp_encode_message (what it holds is an
// earlier encode's): a failure is raised with its status alone.
py::object EncodeIcon(const py::object& path, const std::vector<IconPicture>& pictures, bool cursor) {
  std::vector<orl_bmp_icon_entry> entries;
  for (const IconPicture& p : pictures) entries.push_back(EntryOf(p));
  const auto count = static_cast<std::uint32_t>(entries.size());
  orl_bmp_status status;
  if (!path.is_none()) {
    const std::string name = path.cast<std::string>();
    {
      py::gil_scoped_release release;
      status = orl_bmp_encode_icon_file(name.c_str(), entries.data(), count, cursor ? 1 : 0);
    }
    if (status != ORL_BMP_OK) Raise(status, "", path);
    return py::none();
  }
  Block block;
  {
    py::gil_scoped_release release;
    status = orl_bmp_encode_icon_memory(&block.data, &block.size, entries.data(), count, cursor ? 1 : 0);
  }
  if (status != ORL_BMP_OK) Raise(status, "");
  return py::bytes(static_cast<const char*>(block.data), static_cast<py::ssize_t>(block.size));
}

}  // namespace orlpy
