#pragma once

// The other programs that the tests compare the library with, run through the
// shell: Debian's own Python with Pillow, ImageMagick, libtiff's tools.

#include <cstdlib>
#include <string>

namespace orl::test {

// Debian's own Python, which has python3-pil, whatever else is first on the path.
inline constexpr const char* kPython = "/usr/bin/python3";

// Whether `command` succeeds; its output is thrown away.
inline bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline bool HavePillow() { return Shell(std::string(kPython) + " -c 'import PIL.Image'"); }
inline bool HaveMagick() { return Shell("convert -version"); }

}  // namespace orl::test
