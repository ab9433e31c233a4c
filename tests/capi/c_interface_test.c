/* The C interface's contract from a C program, on files made here: the row order
   of the defaults, null arguments, a read function that fails or overruns, the
   decoded size and the pixel limit before the buffer, a decoder that stays usable
   after a refusal, the encoder's message and the version. Prints each failed
   check; exits 1 if any failed. */
#include <orlevane/bmp_c.h>

#include "capi_support.h"

static void Put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v & 255);
  p[1] = (unsigned char)(v >> 8 & 255);
}

static void Put32(unsigned char* p, unsigned long v) {
  Put16(p, (unsigned)(v & 0xFFFF));
  Put16(p + 2, (unsigned)(v >> 16 & 0xFFFF));
}

/* The file and info headers (54 bytes) of a 24-bit file of `width` x `height`
   pixels and `size` bytes, its pixel data right after them. */
static void Header24(unsigned char* out, unsigned long size, unsigned long width, unsigned long height) {
  memset(out, 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, size);
  Put32(out + 10, 54);
  Put32(out + 14, 40);
  Put32(out + 18, width);
  Put32(out + 22, height);
  Put16(out + 26, 1);
  Put16(out + 28, 24);
}

/* A 24-bit file of 2 x 3 pixels, bottom-up: the stored rows are red, green, blue,
   so the picture's top row is blue. `out` holds at least 78 bytes; returns the size. */
static size_t ThreeRows(unsigned char* out) {
  static const unsigned char rows[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}; /* blue, green, red bytes */
  size_t at = 54;
  int r, x;
  memset(out, 0, 78);
  Header24(out, 78, 2, 3);
  for (r = 0; r < 3; ++r) {
    for (x = 0; x < 2; ++x, at += 3) memcpy(out + at, rows[r], 3);
    at += 2; /* rows of 6 bytes padded to 8 */
  }
  return at;
}

/* A 24-bit header (54 bytes) for `width` x `height` pixels with no pixel data. */
static void HeaderOnly(unsigned char* out, unsigned long width, unsigned long height) {
  Header24(out, 54, width, height);
}

typedef struct FaultyStream {
  const unsigned char* data;
  size_t size, position, fail_at, extra;
} FaultyStream;

/* Hands out what is asked; at `fail_at` reports an error; `extra` claims that many
   bytes more than asked once the headers are read. */
static size_t Read(void* user, void* into, size_t n) {
  FaultyStream* s = (FaultyStream*)user;
  const size_t asked = n;
  size_t left = s->size - s->position;
  if (s->position >= s->fail_at) return ORL_BMP_READ_ERROR;
  if (n > left) n = left;
  if (n > s->fail_at - s->position) n = s->fail_at - s->position;
  memcpy(into, s->data + s->position, n);
  s->position += n;
  return n > 0 && s->extra > 0 ? asked + s->extra : n;
}

static void DefaultsPutTheTopRowFirst(void) {
  unsigned char file[78], pixels[2 * 3 * 4];
  orl_bmp_options options;
  const size_t size = ThreeRows(file);
  orl_bmp_decoder* d = orl_bmp_open_memory(file, size);
  orl_bmp_default_options(&options);
  CHECK(options.top_row_first == 1, "top_row_first defaults to %d", options.top_row_first);
  CHECK(orl_bmp_decode(d, NULL, pixels, 8, sizeof pixels) == ORL_BMP_OK, "%s", orl_bmp_message(d));
  CHECK(pixels[0] == 0 && pixels[2] == 255 && pixels[16] == 255 && pixels[18] == 0,
        "the first row is not the top (blue) one: %d %d %d", pixels[0], pixels[1], pixels[2]);
  orl_bmp_close(d);
}

static void NullArgumentsAreInvalid(void) {
  unsigned char file[78], pixels[24];
  orl_bmp_info info;
  size_t bytes = 1;
  orl_bmp_decoder* refused[3];
  int i;
  refused[0] = orl_bmp_open_memory(NULL, 10);
  refused[1] = orl_bmp_open_file(NULL);
  refused[2] = orl_bmp_open_stream(NULL, NULL);
  for (i = 0; i < 3; ++i) {
    CHECK(refused[i] != NULL, "open %d gave no decoder", i);
    CHECK(orl_bmp_read_info(refused[i], &info) == ORL_BMP_INVALID_ARGUMENT, "open %d: %s", i,
          orl_bmp_message(refused[i]));
    CHECK(orl_bmp_decode(refused[i], NULL, pixels, 8, sizeof pixels) == ORL_BMP_INVALID_ARGUMENT, "open %d", i);
    CHECK(strstr(orl_bmp_message(refused[i]), "null") != NULL, "open %d: %s", i, orl_bmp_message(refused[i]));
    orl_bmp_close(refused[i]);
  }
  refused[0] = orl_bmp_open_memory(file, ThreeRows(file));
  CHECK(orl_bmp_read_info(refused[0], NULL) == ORL_BMP_INVALID_ARGUMENT, "null info");
  CHECK(orl_bmp_decoded_size(refused[0], NULL, NULL) == ORL_BMP_INVALID_ARGUMENT, "null bytes");
  CHECK(orl_bmp_decode(refused[0], NULL, NULL, 8, 24) == ORL_BMP_INVALID_ARGUMENT, "null pixels");
  orl_bmp_close(refused[0]);
  /* A decoder that could not be made is the one exception. */
  CHECK(orl_bmp_read_info(NULL, &info) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(orl_bmp_decoded_size(NULL, NULL, &bytes) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
}

static void ReadFunctionsThatFail(void) {
  unsigned char file[78], pixels[24];
  const size_t size = ThreeRows(file);
  const size_t fail_at[] = {0, 10, 54, 60};
  char expected[96];
  size_t i;
  for (i = 0; i < sizeof fail_at / sizeof fail_at[0]; ++i) {
    FaultyStream s = {NULL, 0, 0, 0, 0};
    orl_bmp_decoder* d;
    orl_bmp_status status;
    s.data = file;
    s.size = size;
    s.fail_at = fail_at[i];
    d = orl_bmp_open_stream(Read, &s);
    status = orl_bmp_decode(d, NULL, pixels, 8, sizeof pixels);
    sprintf(expected, "the read function reported an error at byte %u", (unsigned)fail_at[i]);
    CHECK(status == ORL_BMP_CANNOT_OPEN && strcmp(orl_bmp_message(d), expected) == 0, "at %u: %s, %s",
          (unsigned)fail_at[i], orl_bmp_status_name(status), orl_bmp_message(d));
    orl_bmp_close(d);
  }
  {
    /* More than was asked for is a broken read function, not data. */
    FaultyStream s = {NULL, 0, 0, (size_t)-1, 1};
    orl_bmp_decoder* d;
    orl_bmp_status status;
    s.data = file;
    s.size = size;
    d = orl_bmp_open_stream(Read, &s);
    status = orl_bmp_decode(d, NULL, pixels, 8, sizeof pixels);
    CHECK(status == ORL_BMP_INVALID_ARGUMENT && strstr(orl_bmp_message(d), "when asked for at most") != NULL,
          "%s, %s", orl_bmp_status_name(status), orl_bmp_message(d));
    orl_bmp_close(d);
  }
}

static void SizeFirstThenDecode(void) {
  unsigned char file[78], pixels[24], big[54];
  orl_bmp_options options;
  size_t bytes = 0;
  orl_bmp_decoder* d = orl_bmp_open_memory(file, ThreeRows(file));
  orl_bmp_default_options(&options);
  options.format = ORL_BMP_RGB8;
  CHECK(orl_bmp_decoded_size(d, &options, &bytes) == ORL_BMP_OK && bytes == 18, "%u bytes", (unsigned)bytes);
  /* Refused for its arguments, the decoder decodes with better ones. */
  CHECK(orl_bmp_decode(d, &options, pixels, 6, 17) == ORL_BMP_BUFFER_TOO_SMALL, "%s", orl_bmp_message(d));
  options.max_pixels = 5;
  CHECK(orl_bmp_decode(d, &options, pixels, 6, 18) == ORL_BMP_TOO_LARGE, "%s", orl_bmp_message(d));
  options.max_pixels = 6;
  CHECK(orl_bmp_decode(d, &options, pixels, 6, 18) == ORL_BMP_OK, "%s", orl_bmp_message(d));
  CHECK(orl_bmp_decode(d, &options, pixels, 6, 18) == ORL_BMP_INVALID_ARGUMENT, "a second decode");
  orl_bmp_close(d);

  /* 3,000,000 x 2,000,000: too large before any buffer is asked for. */
  HeaderOnly(big, 3000000ul, 2000000ul);
  d = orl_bmp_open_memory(big, sizeof big);
  CHECK(orl_bmp_decoded_size(d, NULL, &bytes) == ORL_BMP_TOO_LARGE && bytes == 0, "%s", orl_bmp_message(d));
  CHECK(strstr(orl_bmp_message(d), "3000000 x 2000000") != NULL, "%s", orl_bmp_message(d));
  CHECK(orl_bmp_decode(d, NULL, pixels, 4, 1) == ORL_BMP_TOO_LARGE, "%s", orl_bmp_message(d));
  orl_bmp_close(d);
}

static void EncoderSaysWhy(void) {
  unsigned char grey[17];
  void* out = NULL;
  size_t size = 0;
  orl_bmp_encode_options options;
  int i;
  for (i = 0; i < 17; ++i) grey[i] = (unsigned char)(i * 15);
  orl_bmp_default_encode_options(&options);
  options.kind = ORL_BMP_KIND_PAL4;
  CHECK(orl_bmp_encode_memory(&out, &size, grey, 17, 17, 1, ORL_BMP_GREY8, &options) == ORL_BMP_TOO_MANY_COLOURS,
        "17 greys as pal4");
  CHECK(strcmp(orl_bmp_encode_message(), "a pal4 file holds 16 colours; the picture has 17") == 0, "%s",
        orl_bmp_encode_message());
  options.kind = ORL_BMP_KIND_PAL8;
  CHECK(orl_bmp_encode_memory(&out, &size, grey, 17, 17, 1, ORL_BMP_GREY8, &options) == ORL_BMP_OK, "pal8");
  CHECK(orl_bmp_encode_message()[0] == '\0', "after a success: %s", orl_bmp_encode_message());
  orl_bmp_free(out);
  CHECK(orl_bmp_encode_file("/nonexistent-folder/x.bmp", grey, 17, 17, 1, ORL_BMP_GREY8, NULL) ==
            ORL_BMP_WRITE_FAILED, "no such folder");
  CHECK(strncmp(orl_bmp_encode_message(), "cannot create /nonexistent-folder/x.bmp.", 40) == 0 &&
            strstr(orl_bmp_encode_message(), ": No such file or directory") != NULL,
        "%s", orl_bmp_encode_message());
}

static void Version(void) {
  const unsigned header = ORLEVANE_VERSION_MAJOR * 10000u + ORLEVANE_VERSION_MINOR * 100u + ORLEVANE_VERSION_PATCH;
  char text[32];
  sprintf(text, "%d.%d.%d", ORLEVANE_VERSION_MAJOR, ORLEVANE_VERSION_MINOR, ORLEVANE_VERSION_PATCH);
  CHECK(orl_bmp_version() == header, "the library is %u, the header %u", orl_bmp_version(), header);
  CHECK(strcmp(text, ORLEVANE_VERSION_STRING) == 0, "%s against %s", text, ORLEVANE_VERSION_STRING);
}

int main(void) {
  DefaultsPutTheTopRowFirst();
  NullArgumentsAreInvalid();
  ReadFunctionsThatFail();
  SizeFirstThenDecode();
  EncoderSaysWhy();
  Version();
  if (g_failures == 0) printf("the C interface keeps its contract\n");
  return g_failures == 0 ? 0 : 1;
}
