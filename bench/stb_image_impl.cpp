// The one definition of stb_image for the benchmarks. Only the BMP reader is
// compiled in; stdio stays on because the benchmark calls stbi_load with a path.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb_image.h>
