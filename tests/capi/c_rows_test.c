/* Rows as they are decoded, what a damaged file still holds, palettes and indices,
   and the profile's bytes, from a C program, over every file named on the command
   line; then the encoder's indices, its writer of the caller's and its profiles.
   Prints each failed check; exits 1 if any failed. */
#include <orlevane/bmp_c.h>

#include "capi_support.h"

static const char* const kFormatNames[] = {"RGBA8", "BGRA8", "RGB8", "BGR8", "GREY8", "RGBA16", "INDEX8"};

/* Where the row function puts what it gets: row y at y, and whether the rows came
   in the file's order, one call each. */
typedef struct Rows {
  unsigned char* pixels;
  size_t row_bytes;
  int32_t height, calls, next_y, step, stop_after;
  int in_order;
} Rows;

static int TakeRow(void* user, int32_t y, const void* row) {
  Rows* r = (Rows*)user;
  if (y != r->next_y) r->in_order = 0;
  if (y >= 0 && y < r->height) memcpy(r->pixels + (size_t)y * r->row_bytes, row, r->row_bytes);
  r->next_y = y + r->step;
  ++r->calls;
  return r->stop_after > 0 && r->calls >= r->stop_after;
}

/* The file's order: JPEG and PNG pixel data are stored top row first whatever the
   header's height says. */
static int TopFirst(const orl_bmp_info* info) {
  return info->top_down || strcmp(info->kind, "jpeg") == 0 || strcmp(info->kind, "png") == 0;
}

static void StartRows(Rows* r, const orl_bmp_info* info, unsigned char* pixels, size_t row_bytes) {
  r->pixels = pixels;
  r->row_bytes = row_bytes;
  r->height = info->height;
  r->calls = 0;
  r->next_y = TopFirst(info) ? 0 : info->height - 1;
  r->step = TopFirst(info) ? 1 : -1;
  r->stop_after = 0;
  r->in_order = 1;
}

/* Picture row y of the k-th row the file stores. */
static int RowAt(const orl_bmp_info* info, int k) { return TopFirst(info) ? k : info->height - 1 - k; }

static orl_bmp_decoder* OpenFrom(int source, const char* path, const Block* block, Stream* stream) {
  if (source == 0) return orl_bmp_open_memory(block->data, block->size);
  if (source == 1) return orl_bmp_open_file(path);
  *stream = StreamOver(block, 7);
  return orl_bmp_open_stream(ReadStream, stream);
}

/* A whole decode, top row first at the smallest stride, into a new block. */
static unsigned char* DecodeWhole(const Block* block, const orl_bmp_options* options, const orl_bmp_info* info,
                                  orl_bmp_status* status, int32_t* rows) {
  const size_t row = orl_bmp_min_stride(info->width, options->format);
  unsigned char* pixels = (unsigned char*)malloc(row * (size_t)info->height + 1);
  orl_bmp_decoder* d = orl_bmp_open_memory(block->data, block->size);
  orl_bmp_options o = *options;
  o.top_row_first = 1;
  memset(pixels, 0xAB, row * (size_t)info->height + 1);
  *status = orl_bmp_decode(d, &o, pixels, (ptrdiff_t)row, row * (size_t)info->height + 1);
  *rows = orl_bmp_rows_decoded(d);
  orl_bmp_close(d);
  return pixels;
}

/* The stored row, counted in the file's order, of the first pixel whose fourth byte
   is not 0, from the straight decode of an uncompressed 32-bit file (of its first
   `rows` rows, those a failed decode kept); `rows` when there is none. Row mode
   gives the rows before it opaque. */
static int FirstAlphaRow(const unsigned char* straight, const orl_bmp_info* info, int rows) {
  int k, x;
  for (k = 0; k < rows; ++k) {
    const unsigned char* p = straight + (size_t)RowAt(info, k) * (size_t)info->width * 4;
    for (x = 0; x < info->width; ++x)
      if (p[4 * x + 3] != 0) return k;
  }
  return rows;
}

static int RowsEqual(const unsigned char* a, const unsigned char* b, size_t row_bytes, int y) {
  return memcmp(a + (size_t)y * row_bytes, b + (size_t)y * row_bytes, row_bytes) == 0;
}

/* Row decodes from every source in every format and alpha mode give the whole
   decode's rows, or, for the rule that needs the whole picture, the documented ones. */
static void CheckRowsMatch(const char* path, const Block* block, const orl_bmp_info* info) {
  int format, alpha, source, k;
  unsigned char* opaque = NULL;
  int alpha_row = info->height;
  /* An icon's entry is looked at whole before its rows: the rule applies in full. */
  const int fourth_byte = strcmp(info->kind, "rgb32") == 0 && strcmp(info->container, "ico") != 0 &&
                          strcmp(info->container, "cur") != 0;
  if (fourth_byte) {
    orl_bmp_options o;
    orl_bmp_status s;
    int32_t n;
    unsigned char* straight;
    orl_bmp_default_options(&o);
    o.alpha = ORL_BMP_ALPHA_STRAIGHT;
    straight = DecodeWhole(block, &o, info, &s, &n);
    alpha_row = FirstAlphaRow(straight, info, n);
    free(straight);
  }
  for (format = ORL_BMP_RGBA8; format <= ORL_BMP_INDEX8; ++format) {
    for (alpha = ORL_BMP_ALPHA_OPAQUE; alpha <= ORL_BMP_ALPHA_PREMULTIPLIED; ++alpha) {
      orl_bmp_options o;
      orl_bmp_status want;
      int32_t want_rows;
      const size_t row = orl_bmp_min_stride(info->width, (orl_bmp_format)format);
      unsigned char* whole;
      orl_bmp_default_options(&o);
      o.format = (orl_bmp_format)format;
      o.alpha = (orl_bmp_alpha)alpha;
      o.threads = 4;       /* row mode is one thread whatever this says */
      o.top_row_first = 0; /* and the order is the file's */
      whole = DecodeWhole(block, &o, info, &want, &want_rows);
      if (alpha == ORL_BMP_ALPHA_OPAQUE) {
        free(opaque);
        opaque = (unsigned char*)malloc(row * (size_t)info->height + 1);
        memcpy(opaque, whole, row * (size_t)info->height + 1);
      }
      for (source = 0; source < 3; ++source) {
        Stream stream;
        Rows r;
        unsigned char* got = (unsigned char*)malloc(row * (size_t)info->height + 1);
        orl_bmp_decoder* d = OpenFrom(source, path, block, &stream);
        orl_bmp_status status;
        memset(got, 0xAB, row * (size_t)info->height + 1);
        StartRows(&r, info, got, row);
        status = orl_bmp_decode_rows(d, &o, TakeRow, &r);
        CHECK(status == want, "%s %s alpha %d source %d: rows %s, whole %s (%s)", path, kFormatNames[format], alpha,
              source, orl_bmp_status_name(status), orl_bmp_status_name(want), orl_bmp_message(d));
        CHECK(r.in_order, "%s %s: rows out of the file's order", path, kFormatNames[format]);
        CHECK(orl_bmp_rows_decoded(d) == r.calls, "%s: %d rows decoded, %d delivered", path,
              orl_bmp_rows_decoded(d), r.calls);
        if (status == ORL_BMP_OK) CHECK(r.calls == info->height, "%s: %d rows of %d", path, r.calls, info->height);
        if (status == ORL_BMP_TRUNCATED || status == ORL_BMP_BAD_DATA)
          CHECK(r.calls == want_rows, "%s: %d rows delivered, %d kept", path, r.calls, want_rows);
        for (k = 0; k < r.calls && k < info->height; ++k) {
          const int y = RowAt(info, k);
          const int before = fourth_byte && alpha != ORL_BMP_ALPHA_OPAQUE && format != ORL_BMP_INDEX8 && k < alpha_row;
          CHECK(RowsEqual(got, before ? opaque : whole, row, y), "%s %s alpha %d source %d: row %d (stored %d)", path,
                kFormatNames[format], alpha, source, y, k);
        }
        orl_bmp_close(d);
        free(got);
      }
      free(whole);
    }
  }
  free(opaque);
}

/* An icon's other entries, named by image_index, decode row by row as a whole. */
static void CheckEntries(const Block* block, const orl_bmp_info* info, const char* path) {
  int index;
  for (index = 0; index < (int)info->images && info->images > 1; ++index) {
    orl_bmp_info entry;
    orl_bmp_options o;
    orl_bmp_status want, status;
    int32_t rows;
    Rows r;
    unsigned char *whole, *got;
    size_t row;
    orl_bmp_decoder* d = orl_bmp_open_memory(block->data, block->size);
    if (orl_bmp_read_image_info(d, index, &entry) != ORL_BMP_OK || entry.width == 0 || entry.height == 0) {
      orl_bmp_close(d);
      continue;
    }
    orl_bmp_default_options(&o);
    o.image_index = index;
    o.alpha = ORL_BMP_ALPHA_STRAIGHT;
    whole = DecodeWhole(block, &o, &entry, &want, &rows);
    row = orl_bmp_min_stride(entry.width, ORL_BMP_RGBA8);
    got = (unsigned char*)malloc(row * (size_t)entry.height + 1);
    StartRows(&r, &entry, got, row);
    status = orl_bmp_decode_rows(d, &o, TakeRow, &r);
    CHECK(status == want, "%s entry %d: rows %s, whole %s", path, index, orl_bmp_status_name(status),
          orl_bmp_status_name(want));
    CHECK(status != ORL_BMP_OK || memcmp(got, whole, row * (size_t)entry.height) == 0, "%s entry %d: pixels", path,
          index);
    orl_bmp_close(d);
    free(got);
    free(whole);
  }
}

/* A row function that asks to stop gets no more calls. */
static void CheckStop(const Block* block, const orl_bmp_info* info, const char* path) {
  const int32_t stops[2] = {1, info->height};
  int i;
  orl_bmp_options o;
  orl_bmp_status whole;
  int32_t rows;
  orl_bmp_default_options(&o);
  free(DecodeWhole(block, &o, info, &whole, &rows));
  for (i = 0; i < 2 && whole == ORL_BMP_OK; ++i) {
    const size_t row = orl_bmp_min_stride(info->width, ORL_BMP_RGBA8);
    unsigned char* got = (unsigned char*)malloc(row * (size_t)info->height);
    orl_bmp_decoder* d = orl_bmp_open_memory(block->data, block->size);
    Rows r;
    orl_bmp_status status;
    StartRows(&r, info, got, row);
    r.stop_after = stops[i];
    status = orl_bmp_decode_rows(d, NULL, TakeRow, &r);
    CHECK(status == ORL_BMP_STOPPED, "%s: stop after %d: %s", path, stops[i], orl_bmp_status_name(status));
    CHECK(r.calls == stops[i] && orl_bmp_rows_decoded(d) == stops[i], "%s: %d calls, %d decoded, stop at %d", path,
          r.calls, orl_bmp_rows_decoded(d), stops[i]);
    CHECK(orl_bmp_message(d)[0] != '\0', "%s: no reason for the stop", path);
    CHECK(orl_bmp_decode_rows(d, NULL, TakeRow, &r) == ORL_BMP_INVALID_ARGUMENT, "%s: a second row decode", path);
    orl_bmp_close(d);
    free(got);
  }
}

/* INDEX8 and the palette give back every pixel of the RGBA8 decode: the entry the
   index names, opaque black past the palette, and index 0 for what a run-length
   stream never writes (opaque black). */
static void CheckIndices(const Block* block, const orl_bmp_info* info, const char* path) {
  orl_bmp_options o;
  orl_bmp_status status, rgba_status;
  int32_t rows;
  unsigned char palette[256 * 4 + 8];
  uint32_t count = 99, i;
  unsigned char *indices, *rgba;
  size_t p;
  orl_bmp_decoder* d = orl_bmp_open_memory(block->data, block->size);
  memset(palette, 0xEE, sizeof palette);
  CHECK(orl_bmp_read_palette(d, palette, 1, &count) == ORL_BMP_OK, "%s: palette", path);
  CHECK(count == info->palette_entries, "%s: %u entries, info says %u", path, count, info->palette_entries);
  CHECK(count == 0 || (palette[3] == 255 && palette[4] == 0xEE), "%s: a capacity of 1 entry", path);
  CHECK(orl_bmp_read_palette(d, palette, 256, &count) == ORL_BMP_OK, "%s: palette", path);
  orl_bmp_close(d);

  orl_bmp_default_options(&o);
  o.format = ORL_BMP_INDEX8;
  o.alpha = ORL_BMP_ALPHA_PREMULTIPLIED; /* no alpha option applies */
  indices = DecodeWhole(block, &o, info, &status, &rows);
  o.format = ORL_BMP_RGBA8;
  o.alpha = ORL_BMP_ALPHA_OPAQUE;
  o.colour = ORL_BMP_COLOUR_AS_STORED; /* the palette is as stored */
  rgba = DecodeWhole(block, &o, info, &rgba_status, &rows);
  if (count == 0) {
    d = orl_bmp_open_memory(block->data, block->size);
    o.format = ORL_BMP_INDEX8;
    CHECK(orl_bmp_decode(d, &o, indices, info->width, (size_t)info->width * (size_t)info->height) ==
              ORL_BMP_UNSUPPORTED,
          "%s: indices of a %s picture", path, info->kind);
    CHECK(orl_bmp_message(d)[0] != '\0', "%s: no reason", path);
    orl_bmp_close(d);
  } else {
    const int run_length = strcmp(info->kind, "rle8") == 0 || strcmp(info->kind, "rle4") == 0;
    CHECK(status == rgba_status, "%s: INDEX8 %s, RGBA8 %s", path, orl_bmp_status_name(status),
          orl_bmp_status_name(rgba_status));
    for (p = 0; status == ORL_BMP_OK && p < (size_t)info->width * (size_t)info->height; ++p) {
      static const unsigned char kBlack[4] = {0, 0, 0, 255};
      const unsigned index = indices[p];
      const unsigned char* want = index < count ? palette + 4 * index : kBlack;
      const int skipped = run_length && index == 0 && memcmp(rgba + 4 * p, kBlack, 4) == 0;
      if (memcmp(rgba + 4 * p, want, 4) != 0 && !skipped) {
        CHECK(0, "%s: pixel %u: index %u", path, (unsigned)p, index);
        break;
      }
    }
    for (i = 0; i < count; ++i) CHECK(palette[4 * i + 3] == 255, "%s: entry %u's alpha", path, i);
  }
  free(indices);
  free(rgba);
}

/* Every row of a decode that failed but those it kept is zero bytes. */
static int ZeroBeyond(const unsigned char* pixels, size_t row, const orl_bmp_info* info, int kept) {
  int k;
  size_t x;
  for (k = kept; k < info->height; ++k)
    for (x = 0; x < row; ++x)
      if (pixels[(size_t)RowAt(info, k) * row + x] != 0) return 0;
  return 1;
}

/* The file cut short, and with bytes of its pixel data damaged: the rows decoded
   before the fault are kept (for a cut, those of the whole file), the rest zero,
   and row mode delivers the same rows. */
static void CheckDamaged(const Block* block, const orl_bmp_info* info, const char* path) {
  orl_bmp_options o;
  orl_bmp_status full_status;
  int32_t full_rows;
  unsigned char* full;
  const size_t row = orl_bmp_min_stride(info->width, ORL_BMP_RGBA8);
  const size_t data = info->data_offset < block->size ? (size_t)info->data_offset : block->size;
  int k;
  orl_bmp_default_options(&o);
  full = DecodeWhole(block, &o, info, &full_status, &full_rows);
  for (k = 0; k < 8; ++k) {
    /* Cuts at a quarter, a half and three quarters of the pixel data, then bytes of
       0 and 255 at a third and two thirds of it. */
    Block damaged = *block;
    const int cut = k < 3;
    const size_t at = data + (block->size - data) * (size_t)(cut ? k + 1 : (k - 3) % 2 + 1) / (cut ? 4u : 3u);
    orl_bmp_status status, row_status;
    orl_bmp_info damaged_info;
    int headers;
    int32_t kept, j;
    unsigned char* pixels;
    Rows r;
    unsigned char* got = (unsigned char*)malloc(row * (size_t)info->height + 1);
    orl_bmp_decoder* d;
    damaged.data = (unsigned char*)malloc(block->size + 1);
    memcpy(damaged.data, block->data, block->size);
    if (cut) {
      damaged.size = at;
    } else if (at < block->size) {
      damaged.data[at] = k >= 5 ? 0xFF : 0x00;
    }
    pixels = DecodeWhole(&damaged, &o, info, &status, &kept);
    d = orl_bmp_open_memory(damaged.data, damaged.size);
    /* A failure in the headers (an icon's directory among them) leaves the buffer be. */
    headers = orl_bmp_read_info(d, &damaged_info) == ORL_BMP_OK;
    orl_bmp_close(d);
    if (headers && (status == ORL_BMP_TRUNCATED || status == ORL_BMP_BAD_DATA)) {
      CHECK(kept >= 0 && kept <= info->height, "%s: %d rows kept", path, kept);
      CHECK(ZeroBeyond(pixels, row, info, kept), "%s damaged at %u: rows past the %d kept not zero", path,
            (unsigned)at, kept);
      for (j = 0; cut && full_status == ORL_BMP_OK && j < kept; ++j)
        CHECK(RowsEqual(pixels, full, row, RowAt(info, j)), "%s cut at %u: kept row %d", path, (unsigned)at, j);
    }
    d = orl_bmp_open_memory(damaged.data, damaged.size);
    StartRows(&r, info, got, row);
    row_status = orl_bmp_decode_rows(d, &o, TakeRow, &r);
    CHECK(row_status == status, "%s damaged at %u: rows %s, whole %s", path, (unsigned)at,
          orl_bmp_status_name(row_status), orl_bmp_status_name(status));
    if (status == ORL_BMP_TRUNCATED || status == ORL_BMP_BAD_DATA) {
      CHECK(r.calls == kept && orl_bmp_rows_decoded(d) == kept, "%s damaged at %u: %d rows, %d kept", path,
            (unsigned)at, r.calls, kept);
      for (j = 0; j < kept && j < r.calls; ++j)
        CHECK(RowsEqual(got, pixels, row, RowAt(info, j)), "%s damaged at %u: row %d", path, (unsigned)at, j);
    }
    orl_bmp_close(d);
    free(got);
    free(pixels);
    free(damaged.data);
  }
  free(full);
}

/* The profile's bytes from each source, and the decode after it on a stream. */
static void CheckProfile(const char* path, const Block* block, const orl_bmp_info* info) {
  int source;
  for (source = 0; source < 3; ++source) {
    Stream stream;
    orl_bmp_decoder* d = OpenFrom(source, path, block, &stream);
    size_t size = 12345;
    unsigned char* bytes = (unsigned char*)malloc(info->profile_size + 1);
    orl_bmp_status status = orl_bmp_read_profile(d, bytes, info->profile_size, &size);
    /* A profile that passes the end of the file is not there. */
    CHECK(status == ORL_BMP_OK || (status == ORL_BMP_TRUNCATED && size == 0 && orl_bmp_message(d)[0] != '\0'),
          "%s source %d: profile %s (%s)", path, source, orl_bmp_status_name(status), orl_bmp_message(d));
    if (status == ORL_BMP_OK) CHECK(size == info->profile_size, "%s: a profile of %u bytes", path, (unsigned)size);
    if (status == ORL_BMP_OK && info->profile_size > 0) {
      size_t small = 0;
      CHECK(orl_bmp_read_profile(d, bytes, info->profile_size - 1, &small) == ORL_BMP_BUFFER_TOO_SMALL &&
                small == info->profile_size,
            "%s: a buffer one byte short", path);
    }
    if (source == 2 && info->width > 0 && info->height > 0) {
      /* The decode after it reads the same pixels as one from memory. */
      orl_bmp_options o;
      orl_bmp_status want;
      int32_t rows;
      const size_t row = orl_bmp_min_stride(info->width, ORL_BMP_RGBA8);
      unsigned char* got = (unsigned char*)malloc(row * (size_t)info->height + 1);
      unsigned char* whole;
      orl_bmp_default_options(&o);
      whole = DecodeWhole(block, &o, info, &want, &rows);
      o.top_row_first = 1;
      memset(got, 0xAB, row * (size_t)info->height + 1);
      CHECK(orl_bmp_decode(d, &o, got, (ptrdiff_t)row, row * (size_t)info->height + 1) == want,
            "%s: the stream's decode after its profile", path);
      CHECK(want != ORL_BMP_OK || memcmp(got, whole, row * (size_t)info->height) == 0,
            "%s: the stream's pixels after its profile", path);
      free(got);
      free(whole);
    }
    free(bytes);
    orl_bmp_close(d);
  }
}

static void CheckFile(const char* path) {
  Block block = ReadWhole(path);
  orl_bmp_info info;
  orl_bmp_decoder* d;
  CHECK(block.data != NULL, "%s cannot be read", path);
  if (block.data == NULL) return;
  d = orl_bmp_open_memory(block.data, block.size);
  if (orl_bmp_read_info(d, &info) == ORL_BMP_OK) {
    CheckProfile(path, &block, &info);
    if (info.width > 0 && info.height > 0) {
      CheckRowsMatch(path, &block, &info);
      CheckStop(&block, &info, path);
      CheckEntries(&block, &info, path);
      CheckIndices(&block, &info, path);
      CheckDamaged(&block, &info, path);
    }
  }
  orl_bmp_close(d);
  free(block.data);
}

/* A writer into a growing block that takes `limit` bytes in all, then fails (and
   counts calls after its failure). */
typedef struct Sink {
  unsigned char* data;
  size_t size, capacity, limit;
  int failed, calls_after;
} Sink;

static size_t Take(void* user, const void* bytes, size_t n) {
  Sink* s = (Sink*)user;
  size_t k = n;
  if (s->failed) ++s->calls_after;
  if (s->size + k > s->limit) k = s->limit - s->size;
  if (s->size + k > s->capacity) {
    s->capacity = (s->size + k) * 2;
    s->data = (unsigned char*)realloc(s->data, s->capacity);
  }
  memcpy(s->data + s->size, bytes, k);
  s->size += k;
  if (k < n) s->failed = 1;
  return k;
}

static unsigned Next(unsigned* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 16;
}

/* Indices and a palette of `count` entries written in each kind read back the same
   through INDEX8 and orl_bmp_read_palette, from memory and from the file. */
static void CheckIndexedRoundTrip(void) {
  static const orl_bmp_kind kKinds[] = {ORL_BMP_KIND_PAL1, ORL_BMP_KIND_PAL4, ORL_BMP_KIND_PAL8,
                                        ORL_BMP_KIND_RLE4, ORL_BMP_KIND_RLE8, ORL_BMP_KIND_AUTO};
  static const unsigned kBits[] = {1, 4, 8, 4, 8, 0};
  static const uint32_t kCounts[] = {1, 2, 5, 16, 200, 256};
  const int32_t width = 37, height = 23;
  const ptrdiff_t stride = 41;
  unsigned char indices[41 * 23], palette[256 * 4], back[37 * 23], entries[256 * 4];
  size_t k, c, p;
  unsigned state = 7;
  for (c = 0; c < sizeof kCounts / sizeof kCounts[0]; ++c) {
    const uint32_t count = kCounts[c];
    size_t smallest = (size_t)-1;
    for (p = 0; p < sizeof indices; ++p) indices[p] = (unsigned char)((p / 5 % 3 == 0 ? Next(&state) : p / 7) % count);
    /* Entries repeated and out of order: written as given, never merged. */
    for (p = 0; p < 4 * count; ++p) palette[p] = (unsigned char)(p % 8 == 3 ? 0x10 : p < 8 ? 0x80 : Next(&state));
    for (k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k) {
      orl_bmp_encode_options options;
      orl_bmp_options o;
      orl_bmp_info info;
      void* file = NULL;
      size_t size = 0;
      uint32_t got = 0, i;
      int32_t y;
      orl_bmp_decoder* d;
      orl_bmp_status status;
      const int negative = (int)(c + k) % 2;
      const unsigned char* lowest = indices;
      orl_bmp_default_encode_options(&options);
      options.kind = kKinds[k];
      status = orl_bmp_encode_indexed_memory(&file, &size, lowest, negative ? -stride : stride, width, height, palette,
                                             count, &options);
      if (kBits[k] != 0 && count > (1u << kBits[k])) {
        CHECK(status == ORL_BMP_TOO_MANY_COLOURS, "%u entries as kind %d: %s", count, (int)kKinds[k],
              orl_bmp_status_name(status));
        continue;
      }
      CHECK(status == ORL_BMP_OK, "%u entries as kind %d: %s", count, (int)kKinds[k], orl_bmp_status_name(status));
      if (status != ORL_BMP_OK) continue;
      d = orl_bmp_open_memory(file, size);
      CHECK(orl_bmp_read_info(d, &info) == ORL_BMP_OK, "indexed file");
      CHECK(kBits[k] == 0 || info.bit_count == kBits[k], "kind %d: %u bits", (int)kKinds[k], info.bit_count);
      /* Auto writes the smallest of the kinds that hold the entries. */
      if (kKinds[k] != ORL_BMP_KIND_AUTO && size < smallest) smallest = size;
      CHECK(kKinds[k] != ORL_BMP_KIND_AUTO || size == smallest, "auto: %u bytes for %u entries, the smallest %u",
            (unsigned)size, count, (unsigned)smallest);
      CHECK(orl_bmp_read_palette(d, entries, 256, &got) == ORL_BMP_OK && got == count, "%u entries back", got);
      for (i = 0; i < count; ++i)
        CHECK(memcmp(entries + 4 * i, palette + 4 * i, 3) == 0 && entries[4 * i + 3] == 255, "entry %u", i);
      orl_bmp_default_options(&o);
      o.format = ORL_BMP_INDEX8;
      o.top_row_first = 1;
      CHECK(orl_bmp_decode(d, &o, back, width, sizeof back) == ORL_BMP_OK, "indices back: %s", orl_bmp_message(d));
      for (y = 0; y < height; ++y) {
        const int memory_row = negative ? height - 1 - y : y;
        CHECK(memcmp(back + (size_t)y * (size_t)width, indices + (size_t)memory_row * (size_t)stride, (size_t)width) == 0,
              "kind %d, %u entries: row %d", (int)kKinds[k], count, y);
      }
      orl_bmp_close(d);
      /* The file holds the same bytes. */
      {
        const char* name = "c_rows_test_indexed.bmp";
        Block written;
        CHECK(orl_bmp_encode_indexed_file(name, lowest, negative ? -stride : stride, width, height, palette, count,
                                          &options) == ORL_BMP_OK,
              "indexed file");
        written = ReadWhole(name);
        CHECK(written.size == size && memcmp(written.data, file, size) == 0, "the file and the block differ");
        free(written.data);
        remove(name);
      }
      orl_bmp_free(file);
    }
  }
}

static void CheckIndexedRefusals(void) {
  unsigned char indices[4 * 4] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  unsigned char palette[4 * 4] = {0};
  orl_bmp_encode_options options;
  void* file = NULL;
  size_t size = 0;
  orl_bmp_default_encode_options(&options);
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 3, &options) ==
            ORL_BMP_INVALID_ARGUMENT,
        "an index past the count");
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 0, &options) ==
            ORL_BMP_INVALID_ARGUMENT,
        "no entries");
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, NULL, 4, &options) == ORL_BMP_INVALID_ARGUMENT,
        "no palette");
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 257, &options) ==
            ORL_BMP_INVALID_ARGUMENT,
        "257 entries");
  options.kind = ORL_BMP_KIND_RGB24;
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 4, &options) ==
            ORL_BMP_INVALID_ARGUMENT,
        "a kind without a palette");
  options.kind = ORL_BMP_KIND_PAL1;
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 4, &options) ==
            ORL_BMP_TOO_MANY_COLOURS,
        "4 entries in PAL1");
  options.kind = ORL_BMP_KIND_RLE8;
  options.top_down = 1;
  CHECK(orl_bmp_encode_indexed_memory(&file, &size, indices, 4, 4, 4, palette, 4, &options) ==
            ORL_BMP_INVALID_ARGUMENT,
        "run-length top down");
  CHECK(file == NULL, "a refused encode gave a block");
}

/* The writer gets the bytes orl_bmp_encode_memory makes, in order; one that takes
   fewer than it was given fails the encode, and is called no more. */
static void CheckEncodeStream(void) {
  static const orl_bmp_kind kKinds[] = {ORL_BMP_KIND_AUTO, ORL_BMP_KIND_RGB24, ORL_BMP_KIND_PAL8,
                                        ORL_BMP_KIND_RLE8, ORL_BMP_KIND_RGBA32};
  /* 1024 x 768 pixels of 256 greys of noise: an RLE8 stream of about 800 KiB, longer
     than the encoder keeps from its measuring pass. */
  const int32_t width = 1024, height = 768;
  unsigned char* grey = (unsigned char*)malloc((size_t)width * (size_t)height);
  unsigned char profile[300];
  size_t k, p;
  unsigned state = 3;
  for (p = 0; p < (size_t)width * (size_t)height; ++p) grey[p] = (unsigned char)Next(&state);
  for (p = 0; p < sizeof profile; ++p) profile[p] = (unsigned char)(p * 7);
  for (k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k) {
    orl_bmp_encode_options options;
    void* file = NULL;
    size_t size = 0;
    Sink sink = {NULL, 0, 0, (size_t)-1, 0, 0};
    orl_bmp_status status;
    orl_bmp_default_encode_options(&options);
    options.kind = kKinds[k];
    if (k == 1) {
      options.icc_profile = profile;
      options.icc_profile_size = sizeof profile;
    }
    CHECK(orl_bmp_encode_memory(&file, &size, grey, width, width, height, ORL_BMP_GREY8, &options) == ORL_BMP_OK,
          "kind %d to memory", (int)kKinds[k]);
    status = orl_bmp_encode_stream(Take, &sink, grey, width, width, height, ORL_BMP_GREY8, &options);
    CHECK(status == ORL_BMP_OK, "kind %d to a writer: %s", (int)kKinds[k], orl_bmp_status_name(status));
    CHECK(sink.size == size && memcmp(sink.data, file, size) == 0, "kind %d: the writer got other bytes",
          (int)kKinds[k]);
    if (k == 1) {
      /* The profile comes back as it was embedded, from the block and from a stream. */
      Block block;
      Stream stream;
      unsigned char back[300];
      size_t got = 0;
      orl_bmp_decoder* d = orl_bmp_open_memory(file, size);
      CHECK(orl_bmp_read_profile(d, back, sizeof back, &got) == ORL_BMP_OK && got == sizeof profile &&
                memcmp(back, profile, sizeof profile) == 0,
            "the profile from memory");
      orl_bmp_close(d);
      block.data = (unsigned char*)file;
      block.size = size;
      stream = StreamOver(&block, 4096);
      d = orl_bmp_open_stream(ReadStream, &stream);
      memset(back, 0, sizeof back);
      CHECK(orl_bmp_read_profile(d, back, sizeof back, &got) == ORL_BMP_OK && memcmp(back, profile, sizeof profile) == 0,
            "the profile from a stream: %s", orl_bmp_message(d));
      orl_bmp_close(d);
    }
    /* A writer that stops taking bytes halfway through. */
    free(sink.data);
    memset(&sink, 0, sizeof sink);
    sink.limit = size / 2;
    status = orl_bmp_encode_stream(Take, &sink, grey, width, width, height, ORL_BMP_GREY8, &options);
    CHECK(status == ORL_BMP_WRITE_FAILED, "kind %d, a short write: %s", (int)kKinds[k], orl_bmp_status_name(status));
    CHECK(sink.calls_after == 0, "kind %d: %d writes after a failed one", (int)kKinds[k], sink.calls_after);
    CHECK(memcmp(sink.data, file, sink.size) == 0, "kind %d: the bytes before the failure", (int)kKinds[k]);
    free(sink.data);
    orl_bmp_free(file);
  }
  CHECK(orl_bmp_encode_stream(NULL, NULL, grey, width, width, height, ORL_BMP_GREY8, NULL) == ORL_BMP_INVALID_ARGUMENT,
        "no writer");
  CHECK(orl_bmp_encode_stream(Take, NULL, grey, width, width, height, ORL_BMP_INDEX8, NULL) == ORL_BMP_INVALID_ARGUMENT,
        "indices without a palette");
  free(grey);
}

int main(int argc, char** argv) {
  int i;
  uint32_t count = 0;
  size_t size = 0;
  CHECK(orl_bmp_decode_rows(NULL, NULL, TakeRow, NULL) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(orl_bmp_rows_decoded(NULL) == 0, "null decoder");
  CHECK(orl_bmp_read_palette(NULL, NULL, 0, &count) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(orl_bmp_read_profile(NULL, NULL, 0, &size) == ORL_BMP_OUT_OF_MEMORY, "null decoder");
  CHECK(strcmp(orl_bmp_status_name(ORL_BMP_STOPPED), "stopped") == 0, "status name");
  CHECK(orl_bmp_min_stride(5, ORL_BMP_INDEX8) == 5, "INDEX8 stride");
  for (i = 1; i < argc; ++i) CheckFile(argv[i]);
  CheckIndexedRoundTrip();
  CheckIndexedRefusals();
  CheckEncodeStream();
  printf("%d files, %d failed checks\n", argc - 1, g_failures);
  return g_failures == 0 ? 0 : 1;
}
