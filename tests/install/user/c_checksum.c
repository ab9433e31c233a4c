/* The first four fields of checksum.cpp's lines, NAME STATUS WIDTHxHEIGHT HASH, from
   the C interface: the same pixels as DecodeFile gives (RGBA8, bottom row first). */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <orlevane/bmp_c.h>

/* XORs each byte in before multiplying, the FNV-1a order; the product wraps modulo 2^64. Constants
   and order match checksum.cpp's, or the hashes would not compare. */
static uint64_t Fnv1a(const unsigned char* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  size_t i;
  for (i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

int main(int argc, char** argv) {
  int i;
  for (i = 1; i < argc; ++i) {
    const char* slash = strrchr(argv[i], '/');
    orl_bmp_decoder* d = orl_bmp_open_file(argv[i]);
    orl_bmp_info info;
    orl_bmp_status status = orl_bmp_read_info(d, &info);
    /* These stay 0 unless the decode succeeds, so a failed file prints its status with 0x0 and
       sixteen zeros. */
    uint64_t hash = 0;
    int width = 0, height = 0;
    if (status == ORL_BMP_OK) {
      const size_t stride = orl_bmp_min_stride(info.width, ORL_BMP_RGBA8);
      const size_t bytes = stride * (size_t)info.height;
      /* The extra byte keeps the request above zero: malloc(0) may return NULL, which would be
         taken for lack of memory below. */
      unsigned char* pixels = (unsigned char*)malloc(bytes + 1);
      orl_bmp_options options;
      orl_bmp_default_options(&options);
      /* Set after the defaults are filled in, which would overwrite it; row order changes the
         hash. */
      options.top_row_first = 0;
      status = pixels == NULL ? ORL_BMP_OUT_OF_MEMORY : orl_bmp_decode(d, &options, pixels, (ptrdiff_t)stride, bytes);
      if (status == ORL_BMP_OK) {
        hash = Fnv1a(pixels, bytes);
        width = info.width;
        height = info.height;
      }
      free(pixels);
    }
    printf("%s %s %dx%d %016" PRIx64 "\n", slash != NULL ? slash + 1 : argv[i], orl_bmp_status_name(status), width,
           height, hash);
    orl_bmp_close(d);
  }
  return 0;
}
