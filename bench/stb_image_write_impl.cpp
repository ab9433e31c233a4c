// The one definition of stb_image_write for the benchmarks: the encoder is timed
// against its BMP writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
