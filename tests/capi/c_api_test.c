/* The C interface from a C program: every file named on the command line is
   decoded through every pixel format and alpha mode, from memory, a file and
   streams, into buffers with padded and negative strides, and each result is
   checked against the file's RGBA8 decode converted here. Prints each failed
   check; exits 1 if any failed. */
#include <orlevane/bmp_c.h>

#include "capi_support.h"

static const char* const kFormatNames[] = {"RGBA8", "BGRA8", "RGB8", "BGR8", "GREY8", "RGBA16"};
static const char* const kAlphaNames[] = {"opaque", "straight", "premultiplied"};

static size_t FormatBytes(orl_bmp_format format) {
  static const size_t bytes[] = {4, 4, 3, 3, 1, 8};
  return bytes[format];
}

/* The RGBA8 pixel p of the straight decode in the given alpha mode. */
static void InMode(const unsigned char* straight, orl_bmp_alpha alpha, unsigned char out[4]) {
  unsigned a = straight[3];
  int c;
  if (alpha == ORL_BMP_ALPHA_OPAQUE) a = 255;
  for (c = 0; c < 3; ++c)
    out[c] = alpha == ORL_BMP_ALPHA_PREMULTIPLIED ? (unsigned char)((straight[c] * a + 127) / 255) : straight[c];
  out[3] = (unsigned char)a;
}

/* Whether the picture has channels of more than 8 bits, which RGBA16 keeps. */
static int Wide(const orl_bmp_info* info) {
  int i;
  if (strcmp(info->kind, "rgba64") == 0) return 1;
  for (i = 0; i < 4; ++i) {
    uint32_t m = info->masks[i];
    while (m != 0 && (m & 1) == 0) m >>= 1;
    if (m > 255) return 1;
  }
  return 0;
}

/* Checks one decoded pixel of `format` against the straight RGBA8 pixel. */
static int PixelMatches(const unsigned char* got, const unsigned char* straight, orl_bmp_format format,
                        orl_bmp_alpha alpha, int wide) {
  unsigned char m[4];
  InMode(straight, alpha, m);
  switch (format) {
    case ORL_BMP_RGBA8: return memcmp(got, m, 4) == 0;
    case ORL_BMP_BGRA8: return got[0] == m[2] && got[1] == m[1] && got[2] == m[0] && got[3] == m[3];
    case ORL_BMP_RGB8: return got[0] == m[0] && got[1] == m[1] && got[2] == m[2];
    case ORL_BMP_BGR8: return got[0] == m[2] && got[1] == m[1] && got[2] == m[0];
    case ORL_BMP_GREY8: return got[0] == (299u * m[0] + 587u * m[1] + 114u * m[2] + 500u) / 1000u;
    case ORL_BMP_RGBA16: {
      uint16_t v[4];
      int c;
      memcpy(v, got, 8);
      for (c = 0; c < 4; ++c) {
        /* Wider channels keep their precision: within one 8-bit step of the 8-bit value. */
        if (wide ? abs((int)v[c] - (int)m[c] * 257) > 257 : v[c] != m[c] * 257u) return 0;
      }
      return 1;
    }
    case ORL_BMP_INDEX8: break;
  }
  return 0;
}

/* Decodes `block` through a new decoder from `how` ("memory", "file", or a stream
   piece size) into a buffer with `pad` bytes after each row, in the stride's sign. */
static orl_bmp_decoder* Open(const char* how, const char* path, const Block* block, Stream* stream) {
  if (strcmp(how, "memory") == 0) return orl_bmp_open_memory(block->data, block->size);
  if (strcmp(how, "file") == 0) return orl_bmp_open_file(path);
  *stream = StreamOver(block, (size_t)atoi(how));
  return orl_bmp_open_stream(ReadStream, stream);
}

static void CheckFile(const char* path) {
  Block block = ReadWhole(path);
  orl_bmp_decoder* d;
  orl_bmp_info info;
  orl_bmp_options options;
  orl_bmp_status status;
  unsigned char* straight;
  size_t pixels;
  int format, alpha, order;
  static const char* const kSources[] = {"memory", "file", "1", "3", "7"};
  size_t s;

  CHECK(block.data != NULL, "%s cannot be read", path);
  if (block.data == NULL) return;
  d = orl_bmp_open_memory(block.data, block.size);
  status = orl_bmp_read_info(d, &info);
  if (status == ORL_BMP_UNSUPPORTED) {
    /* A kind this build does not read (JPEG or PNG without their codecs). */
    unsigned char none[4];
    CHECK(orl_bmp_decode(d, NULL, none, 4, sizeof none) == ORL_BMP_UNSUPPORTED, "%s: decode", path);
    CHECK(orl_bmp_message(d)[0] != '\0', "%s: no reason", path);
  } else {
    CHECK(status == ORL_BMP_OK, "%s: info: %s (%s)", path, orl_bmp_status_name(status), orl_bmp_message(d));
  }
  if (status != ORL_BMP_OK) {
    orl_bmp_close(d);
    free(block.data);
    return;
  }
  CHECK(info.height >= 0 && info.width >= 0, "%s: %d x %d", path, info.width, info.height);
  CHECK(info.kind != NULL && info.kind[0] != '\0', "%s: no kind", path);
  if (strcmp(info.container, "bmp") == 0 || strcmp(info.container, "dib") == 0) {
    /* A DIB's offsets count from its info header, a BMP file's from the file header. */
    const unsigned fileHeader = info.container[0] == 'b' ? 14u : 0u;
    CHECK(info.images == 1, "%s: %u images", path, info.images);
    CHECK(info.data_offset >= fileHeader + info.header_size, "%s: data offset %llu", path,
          (unsigned long long)info.data_offset);
  } else {
    const int animated = strcmp(info.container, "ani") == 0;
    CHECK(strcmp(info.container, "ico") == 0 || strcmp(info.container, "cur") == 0 || animated,
          "%s: container %s", path, info.container);
    CHECK(info.images >= 1 && (animated || info.images <= 256), "%s: %u images", path, info.images);
    CHECK(animated || info.delay_ms == 0, "%s: a delay of %u ms", path, info.delay_ms);
    CHECK(orl_bmp_read_image_info(d, (int)info.images, &info) == ORL_BMP_INVALID_ARGUMENT, "%s: entry past the count",
          path);
    CHECK(orl_bmp_read_image_info(d, -1, &info) == ORL_BMP_OK, "%s: the default entry", path);
  }

  pixels = (size_t)info.width * (size_t)info.height;
  if (pixels == 0) {
    /* An empty picture needs no room, at any stride. */
    unsigned char none = 0xAB;
    status = orl_bmp_decode(d, NULL, &none, 0, 0);
    CHECK(status == ORL_BMP_OK && none == 0xAB, "%s: empty picture: %s", path, orl_bmp_status_name(status));
    orl_bmp_close(d);
    free(block.data);
    return;
  }
  orl_bmp_close(d);
  straight = (unsigned char*)malloc(pixels * 4 + 1);
  d = orl_bmp_open_memory(block.data, block.size);
  orl_bmp_default_options(&options);
  options.alpha = ORL_BMP_ALPHA_STRAIGHT;
  options.top_row_first = 0; /* the reference: bottom row first */
  status = orl_bmp_decode(d, &options, straight, (ptrdiff_t)orl_bmp_min_stride(info.width, ORL_BMP_RGBA8),
                          pixels * 4 + 1);
  orl_bmp_close(d);
  if (status != ORL_BMP_OK) {
    /* A file this build does not read, or a damaged one: every way of reading it
       fails the same way. */
    for (s = 0; s < sizeof kSources / sizeof kSources[0]; ++s) {
      Stream stream;
      d = Open(kSources[s], path, &block, &stream);
      CHECK(orl_bmp_decode(d, NULL, straight, (ptrdiff_t)orl_bmp_min_stride(info.width, ORL_BMP_RGBA8),
                           pixels * 4 + 1) == status,
            "%s from %s: not %s", path, kSources[s], orl_bmp_status_name(status));
      orl_bmp_close(d);
    }
    free(straight);
    free(block.data);
    return;
  }
  CHECK(strcmp(orl_bmp_message(NULL), "") == 0, "null decoder message");

  for (format = ORL_BMP_RGBA8; format <= ORL_BMP_RGBA16; ++format) {
    for (alpha = ORL_BMP_ALPHA_OPAQUE; alpha <= ORL_BMP_ALPHA_PREMULTIPLIED; ++alpha) {
      for (order = 0; order < 2; ++order) {
        for (s = 0; s < sizeof kSources / sizeof kSources[0]; ++s) {
          /* Rows padded by 5 bytes; the negative stride on every other pass. */
          const size_t row = orl_bmp_min_stride(info.width, (orl_bmp_format)format);
          const size_t stride = row + 5;
          const size_t bytes = stride * (size_t)info.height;
          const int negative = (int)(s + (size_t)order) % 2;
          unsigned char* buffer = (unsigned char*)malloc(bytes + 16);
          Stream stream;
          int y, x, bad = 0;
          memset(buffer, 0xAB, bytes + 16);
          d = Open(kSources[s], path, &block, &stream);
          orl_bmp_default_options(&options);
          options.format = (orl_bmp_format)format;
          options.alpha = (orl_bmp_alpha)alpha;
          options.top_row_first = order;
          status = orl_bmp_decode(d, &options, buffer, negative ? -(ptrdiff_t)stride : (ptrdiff_t)stride, bytes);
          CHECK(status == ORL_BMP_OK, "%s %s %s from %s: %s (%s)", path, kFormatNames[format], kAlphaNames[alpha],
                kSources[s], orl_bmp_status_name(status), orl_bmp_message(d));
          CHECK(strcmp(orl_bmp_message(d), "") == 0 || status != ORL_BMP_OK, "message after success");
          for (y = 0; status == ORL_BMP_OK && y < info.height && !bad; ++y) {
            /* Buffer row y (from the lowest address) holds picture row y from the
               bottom, or from the top, reversed by a negative stride. */
            const int fromBottom = order ? info.height - 1 - y : y;
            const int bufferRow = negative ? info.height - 1 - y : y;
            const unsigned char* got = buffer + (size_t)bufferRow * stride;
            const unsigned char* want = straight + (size_t)fromBottom * (size_t)info.width * 4;
            for (x = 0; x < info.width && !bad; ++x)
              if (!PixelMatches(got + (size_t)x * FormatBytes((orl_bmp_format)format), want + 4 * x,
                                (orl_bmp_format)format, (orl_bmp_alpha)alpha, Wide(&info))) {
                CHECK(0, "%s %s %s from %s: pixel %d,%d row %d", path, kFormatNames[format], kAlphaNames[alpha],
                      kSources[s], x, fromBottom, y);
                bad = 1;
              }
            for (x = (int)row; x < (int)stride && !bad; ++x)
              if (got[x] != 0xAB) {
                CHECK(0, "%s %s: padding byte %d of row %d written", path, kFormatNames[format], x, y);
                bad = 1;
              }
          }
          for (x = 0; x < 16; ++x) CHECK(buffer[bytes + (size_t)x] == 0xAB, "%s: guard byte %d written", path, x);
          orl_bmp_close(d);
          free(buffer);
        }
      }
    }
  }

  /* A buffer one byte short, and a stride one byte short, are refused with the
     buffer untouched; a second decode, a null buffer and an unknown format are
     invalid arguments. */
  if (info.width > 0 && info.height > 0) {
    const size_t row = orl_bmp_min_stride(info.width, ORL_BMP_RGBA8);
    const size_t bytes = row * (size_t)info.height;
    unsigned char* buffer = (unsigned char*)malloc(bytes);
    size_t i;
    int untouched = 1;
    memset(buffer, 0xCD, bytes);
    d = orl_bmp_open_memory(block.data, block.size);
    CHECK(orl_bmp_decode(d, NULL, buffer, (ptrdiff_t)row, bytes - 1) == ORL_BMP_BUFFER_TOO_SMALL, "%s short", path);
    CHECK(orl_bmp_message(d)[0] != '\0', "%s: no message for a short buffer", path);
    orl_bmp_close(d);
    d = orl_bmp_open_memory(block.data, block.size);
    CHECK(orl_bmp_decode(d, NULL, buffer, (ptrdiff_t)row - 1, bytes) == ORL_BMP_BUFFER_TOO_SMALL, "%s stride", path);
    for (i = 0; i < bytes; ++i) untouched = untouched && buffer[i] == 0xCD;
    CHECK(untouched, "%s: a refused buffer was written", path);
    orl_bmp_close(d);
    d = orl_bmp_open_memory(block.data, block.size);
    orl_bmp_default_options(&options);
    options.format = (orl_bmp_format)17;
    CHECK(orl_bmp_decode(d, &options, buffer, (ptrdiff_t)row, bytes) == ORL_BMP_INVALID_ARGUMENT, "%s enum", path);
    CHECK(orl_bmp_decode(d, NULL, NULL, (ptrdiff_t)row, bytes) == ORL_BMP_INVALID_ARGUMENT, "%s null", path);
    CHECK(orl_bmp_decode(d, NULL, buffer, (ptrdiff_t)row, bytes) == ORL_BMP_OK, "%s after refusals", path);
    CHECK(orl_bmp_decode(d, NULL, buffer, (ptrdiff_t)row, bytes) == ORL_BMP_INVALID_ARGUMENT, "%s twice", path);
    orl_bmp_close(d);

    /* A stream that stops in the pixel data fails, with a reason. */
    {
      Stream stream = StreamOver(&block, 5);
      stream.fail_at = (size_t)info.data_offset + 2;
      d = orl_bmp_open_stream(ReadStream, &stream);
      status = orl_bmp_decode(d, NULL, buffer, (ptrdiff_t)row, bytes);
      CHECK(status != ORL_BMP_OK, "%s: a stream cut in its pixel data decodes", path);
      CHECK(status == ORL_BMP_OK || orl_bmp_message(d)[0] != '\0', "%s: no reason for %s", path,
            orl_bmp_status_name(status));
      orl_bmp_close(d);
    }
    free(buffer);
  }
  free(straight);
  free(block.data);
}

int main(int argc, char** argv) {
  int i;
  orl_bmp_info info;
  orl_bmp_decoder* missing = orl_bmp_open_file("no such file.bmp");
  /* A null decoder, and one whose file does not open. */
  CHECK(orl_bmp_read_info(NULL, &info) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(orl_bmp_decode(NULL, NULL, &info, 4, 4) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(orl_bmp_read_info(missing, &info) == ORL_BMP_CANNOT_OPEN, "missing file");
  CHECK(orl_bmp_decode(missing, NULL, &info, 4, sizeof info) == ORL_BMP_CANNOT_OPEN, "missing file");
  CHECK(strstr(orl_bmp_message(missing), "no such file.bmp") != NULL, "message: %s", orl_bmp_message(missing));
  orl_bmp_close(missing);
  orl_bmp_close(NULL);
  CHECK(strcmp(orl_bmp_status_name(ORL_BMP_BUFFER_TOO_SMALL), "buffer too small") == 0, "status name");
  CHECK(orl_bmp_min_stride(5, ORL_BMP_RGB8) == 15 && orl_bmp_min_stride(-1, ORL_BMP_RGB8) == 0, "min stride");
  for (i = 1; i < argc; ++i) CheckFile(argv[i]);
  printf("%d files, %d failed checks\n", argc - 1, g_failures);
  return g_failures == 0 ? 0 : 1;
}
