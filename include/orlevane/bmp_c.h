#ifndef ORLEVANE_BMP_C_H
#define ORLEVANE_BMP_C_H

/* The BMP decoder and encoder for C (C99) and other languages. Open a decoder on
   a block of memory, a file or a stream, ask for the picture's description, then
   decode it into a buffer of your own in one of six pixel formats. No function
   throws or aborts; every failure is a status, and orl_bmp_message says why.

   Threads: separate decoders may be used on separate threads at once; one decoder
   is used by one thread at a time. The encoder functions are reentrant: any threads
   may encode at once, and orl_bmp_encode_message is the calling thread's own. */

#include <stddef.h>
#include <stdint.h>

#include "export.h"
#include <orlevane/version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* New values are added at the end; none is ever renumbered. */
typedef enum orl_bmp_status {
  ORL_BMP_OK = 0,
  ORL_BMP_CANNOT_OPEN,      /* the file cannot be opened or read, or is not a regular file */
  ORL_BMP_TRUNCATED,        /* headers, palette or pixel data reach past the end of the bytes */
  ORL_BMP_NOT_BMP,          /* not a BMP file */
  ORL_BMP_BAD_HEADER,       /* the headers contradict themselves or the format */
  ORL_BMP_BAD_DATA,         /* compressed pixel data that breaks its format's rules */
  ORL_BMP_UNSUPPORTED,      /* a valid file of a kind this build does not read */
  ORL_BMP_TOO_LARGE,        /* more pixels than the caller accepts */
  ORL_BMP_OUT_OF_MEMORY,    /* an allocation failed */
  ORL_BMP_BUFFER_TOO_SMALL, /* the caller's buffer or stride cannot hold the picture */
  ORL_BMP_INVALID_ARGUMENT, /* a null pointer, an unknown enum value, a second decode */
  ORL_BMP_TOO_MANY_COLOURS, /* a palette kind asked for a picture of more colours than it holds */
  ORL_BMP_WRITE_FAILED,     /* the output cannot be made or written (a full disk, no such folder) */
  ORL_BMP_STOPPED           /* the caller's row function asked to stop */
} orl_bmp_status;

typedef enum orl_bmp_format {
  ORL_BMP_RGBA8 = 0, /* 4 bytes a pixel: red, green, blue, alpha */
  ORL_BMP_BGRA8,     /* 4 bytes: blue, green, red, alpha */
  ORL_BMP_RGB8,      /* 3 bytes: red, green, blue */
  ORL_BMP_BGR8,      /* 3 bytes: blue, green, red */
  ORL_BMP_GREY8,     /* 1 byte: (299 R + 587 G + 114 B + 500) / 1000 */
  ORL_BMP_RGBA16,    /* 8 bytes: red, green, blue, alpha, 16 bits each in native byte order */
  ORL_BMP_INDEX8     /* 1 byte: the palette index as stored (palette kinds only) */
} orl_bmp_format;

typedef enum orl_bmp_alpha {
  ORL_BMP_ALPHA_OPAQUE = 0,    /* alpha 255 (65535) everywhere */
  ORL_BMP_ALPHA_STRAIGHT,      /* the file's alpha, colours as stored */
  ORL_BMP_ALPHA_PREMULTIPLIED  /* the file's alpha, colours multiplied by it */
} orl_bmp_alpha;

/* What the colours are: taken to sRGB through an embedded profile, or as the file stores them. */
typedef enum orl_bmp_colour {
  ORL_BMP_COLOUR_SRGB = 0,  /* an embedded profile takes the pixels to sRGB */
  ORL_BMP_COLOUR_AS_STORED  /* no profile is applied: the file's values */
} orl_bmp_colour;

typedef struct orl_bmp_options {
  uint64_t max_pixels;   /* default 2^28: a larger picture is ORL_BMP_TOO_LARGE */
  orl_bmp_format format; /* default ORL_BMP_RGBA8 */
  orl_bmp_alpha alpha;   /* default ORL_BMP_ALPHA_OPAQUE */
  int top_row_first;     /* default 1: the picture's top row is the buffer's first (0: its bottom row) */
  int huge_pages;        /* default 1: large files are read into huge pages where the system can */
  unsigned threads;      /* default 1; 0: as many as the cores this process may run on */
  int image_index;       /* default -1: the largest picture of an icon or cursor; else that entry */
  orl_bmp_colour colour; /* default ORL_BMP_COLOUR_SRGB */
} orl_bmp_options;
ORLEVANE_IMAGE_API void orl_bmp_default_options(orl_bmp_options* options);

typedef struct orl_bmp_info {
  int32_t width, height;          /* height always positive */
  int top_down;                   /* the header's height is negative */
  uint32_t header_size;           /* 12, 16, 40, 52, 56, 64, 108, 124 */
  uint32_t bit_count;
  uint32_t compression;           /* the header's value as stored (0 none, 1 RLE8, ...) */
  const char* kind;               /* a short static name: "rgb24", "pal8", "rle4", "huffman1d", "jpeg", ... */
  uint32_t palette_entries;       /* the entries the decoder uses; 0 above 8 bits */
  uint32_t masks[4];              /* red, green, blue, alpha in effect (the defaults for
                                     uncompressed 16/24/32-bit: 5-5-5, 8-8-8); 0 where the
                                     kind has none (palettes, RLE, JPEG, PNG) */
  int has_alpha;                  /* the kind can carry alpha: a non-zero alpha mask,
                                     32-bit uncompressed, 64-bit, PNG */
  int32_t x_pixels_per_metre, y_pixels_per_metre;
  uint32_t colour_space;          /* the header's value as stored, 0 where there is none */
  uint32_t intent;
  uint32_t profile_size;          /* the embedded profile's size as stored; 0 unless the
                                     colour space is "MBED" */
  uint64_t data_offset, data_size;
  const char* container;          /* "bmp", "dib", "ico", "cur" or "ani" */
  uint32_t images;                /* 1 for BMP and DIB, the directory's count for icons,
                                     the steps of an animated cursor */
  int32_t hotspot_x, hotspot_y;   /* a cursor's hotspot; 0 otherwise */
  uint32_t delay_ms;              /* an animated cursor's step: its display time; 0 otherwise */
} orl_bmp_info;

typedef struct orl_bmp_decoder orl_bmp_decoder;
/* Reads up to n bytes into `into`; returns how many: 0 at the end, ORL_BMP_READ_ERROR
   (below) when the source failed. */
typedef size_t (*orl_bmp_read_fn)(void* user, void* into, size_t n);

/* The block must stay valid until the decoder is closed. */
ORLEVANE_IMAGE_API orl_bmp_decoder* orl_bmp_open_memory(const void* data, size_t size);
ORLEVANE_IMAGE_API orl_bmp_decoder* orl_bmp_open_file(const char* filename_utf8);
/* A stream is read forward only, never seeked: pipes and sockets work. */
ORLEVANE_IMAGE_API orl_bmp_decoder* orl_bmp_open_stream(orl_bmp_read_fn read, void* user);
/* Reads the headers (only them) once; later calls give the same answer. orl_bmp_decode
   reads them itself when this was not called. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_read_info(orl_bmp_decoder* d, orl_bmp_info* info);
/* The description of entry `index` of an icon or cursor (-1: the one decoded by default;
   0 for a BMP or DIB). */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_read_image_info(orl_bmp_decoder* d, int index, orl_bmp_info* info);
/* Smallest row stride in bytes for `width` pixels of `format`; 0 for a negative width
   or an unknown format. */
ORLEVANE_IMAGE_API size_t orl_bmp_min_stride(int32_t width, orl_bmp_format format);
/* Decodes into the caller's buffer: `pixels` is the lowest address of a block of `bytes`
   bytes (at least height x |stride|), rows `stride` bytes apart; a negative stride
   stores the rows in the opposite order (the first row decoded is the block's last row
   in memory), as libpng's simplified API does. Nothing is written outside the block;
   after ORL_BMP_TRUNCATED or ORL_BMP_BAD_DATA it holds the rows orl_bmp_rows_decoded
   counts and zero bytes elsewhere, after any other failure its contents are unspecified.
   One decode per decoder. `options` may be null (the defaults). */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_decode(orl_bmp_decoder* d, const orl_bmp_options* options,
                                                 void* pixels, ptrdiff_t stride, size_t bytes);
/* The reason of the decoder's last failure, in English ("" after success), e.g.
   "the RLE8 stream ends in row 37 of 64", "bfOffBits 20 lies inside the 40-byte header". */
ORLEVANE_IMAGE_API const char* orl_bmp_message(const orl_bmp_decoder* d);
/* A short lower-case name of the status: "ok", "truncated", "bad header", ... */
ORLEVANE_IMAGE_API const char* orl_bmp_status_name(orl_bmp_status status);
ORLEVANE_IMAGE_API void orl_bmp_close(orl_bmp_decoder* d); /* null is fine */

/* Writing BMP files. */
typedef enum orl_bmp_kind {
  ORL_BMP_KIND_AUTO = 0, /* the smallest file that keeps the picture exactly */
  ORL_BMP_KIND_PAL1,
  ORL_BMP_KIND_PAL4,
  ORL_BMP_KIND_PAL8,
  ORL_BMP_KIND_RLE4,
  ORL_BMP_KIND_RLE8,
  ORL_BMP_KIND_RGB555,
  ORL_BMP_KIND_RGB565,
  ORL_BMP_KIND_RGB24,
  ORL_BMP_KIND_RGB32,
  ORL_BMP_KIND_RGBA32,
  ORL_BMP_KIND_PAL2      /* 2 bits a pixel, up to four colours; AUTO never picks it */
} orl_bmp_kind;

typedef struct orl_bmp_encode_options {
  orl_bmp_kind kind;                                /* default AUTO */
  int top_down;                                     /* default 0 (bottom-up rows, as most readers expect) */
  int32_t x_pixels_per_metre, y_pixels_per_metre;   /* default 2835 (72 dpi) */
  const void* icc_profile; uint32_t icc_profile_size; /* embedded with a 124-byte header */
  uint32_t intent;                                  /* with a profile; default 4 (perceptual) */
  int dib;                                          /* default 0; nonzero: no 14-byte file header
                                                       (clipboard CF_DIB, CF_DIBV5 for RGBA32) */
} orl_bmp_encode_options;
ORLEVANE_IMAGE_API void orl_bmp_default_encode_options(orl_bmp_encode_options* options);

/* The picture: width x height pixels of `format` (any of the six). `pixels` is the
   lowest address of its block, rows `stride` bytes apart; with a positive stride the
   block's first row is the picture's top row, with a negative one its bottom row (the
   decoder's convention). Width or height 0, a null picture, an unknown kind or format:
   ORL_BMP_INVALID_ARGUMENT. `options` may be null (the defaults). A file is written
   beside its name and renamed into place when complete: a failure leaves no part of a
   file, and an existing file as it was. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_file(const char* filename_utf8, const void* pixels,
                                                      ptrdiff_t stride, int32_t width, int32_t height,
                                                      orl_bmp_format format,
                                                      const orl_bmp_encode_options* options);
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_memory(void** out, size_t* out_size, const void* pixels,
                                                        ptrdiff_t stride, int32_t width, int32_t height,
                                                        orl_bmp_format format,
                                                        const orl_bmp_encode_options* options);
/* Frees what orl_bmp_encode_memory returned; null is fine. */
ORLEVANE_IMAGE_API void orl_bmp_free(void* block);

/* A read function's answer when its source failed, as against its end: the decoder
   stops reading and answers ORL_BMP_CANNOT_OPEN ("the read function reported an
   error at byte N"). A function that returns more than it was asked for is
   ORL_BMP_INVALID_ARGUMENT. */
#define ORL_BMP_READ_ERROR ((size_t)-1)
/* The bytes of the picture `options` (null: the defaults) would decode, at the
   smallest stride: orl_bmp_min_stride(width, format) x height of the entry that
   image_index names. Reads the headers if they were not read. ORL_BMP_TOO_LARGE
   (with the sizes in orl_bmp_message) above max_pixels or where a size_t cannot
   hold the bytes; the headers' failure as orl_bmp_read_info gives it. Ask before
   allocating the buffer for orl_bmp_decode. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_decoded_size(orl_bmp_decoder* d, const orl_bmp_options* options,
                                                       size_t* bytes);
/* The reason of the calling thread's last failed encode, in English ("" after a
   success), e.g. "a pal4 file holds 16 colours; the picture has 17". */
ORLEVANE_IMAGE_API const char* orl_bmp_encode_message(void);
/* The library's version, major x 10000 + minor x 100 + patch: compare it with the
   ORLEVANE_VERSION_ macros of the headers a program was built with. */
ORLEVANE_IMAGE_API unsigned orl_bmp_version(void);

/* Writing icons and cursors: one entry a picture, in the order given, each a BMP
   entry (32-bit BGRA with its AND mask) or a PNG stream. */
typedef enum orl_bmp_entry_kind {
  ORL_BMP_ENTRY_AUTO = 0, /* PNG for 256 x 256 and larger, else a BMP entry */
  ORL_BMP_ENTRY_BMP,      /* a 32-bit BMP entry with alpha, and its AND mask */
  ORL_BMP_ENTRY_PNG       /* a PNG stream */
} orl_bmp_entry_kind;

/* One picture, rows as the encoder takes them (a positive stride: the top row first);
   1 to 65,535 pixels a side. */
typedef struct orl_bmp_icon_entry {
  const void* pixels; ptrdiff_t stride; int32_t width, height; orl_bmp_format format;
  orl_bmp_entry_kind kind;
  int32_t hotspot_x, hotspot_y;   /* cursors only */
} orl_bmp_icon_entry;

/* 1 to 65,535 entries; `cursor` nonzero writes a cursor (.cur) with each entry's
   hotspot, which must lie inside it. The file is written as orl_bmp_encode_file
   writes one; the memory block is freed with orl_bmp_free. A PNG entry in a build
   without libpng: ORL_BMP_UNSUPPORTED (AUTO then takes BMP). */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_icon_file(const char* filename_utf8,
                                                           const orl_bmp_icon_entry* entries, uint32_t count,
                                                           int cursor);
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_icon_memory(void** out, size_t* out_size,
                                                             const orl_bmp_icon_entry* entries, uint32_t count,
                                                             int cursor);

/* Rows as they are decoded, palettes and indices, the profile as stored, encoding to
   a writer of the caller's. */

/* Called once for each row, in the order the file stores them (bottom row first unless
   the file is top-down; orl_bmp_info.top_down says which), from the thread that called
   orl_bmp_decode_rows. `y` is the row's index in the picture, 0 the top row; `row` holds
   width pixels of options->format, valid until the call returns. Return 0 to go on,
   anything else to stop (orl_bmp_decode_rows then answers ORL_BMP_STOPPED). */
typedef int (*orl_bmp_row_fn)(void* user, int32_t y, const void* row);
/* Decodes on this thread, handing each row to `row` as it is complete, without a
   buffer of the picture's size; options->top_row_first and options->threads do not
   apply. Takes the decoder's one decode. The rows are orl_bmp_decode's, but for an
   uncompressed 32-bit picture (not an icon's entry) with alpha kept: the rows before
   the first row in which a fourth byte is not 0 come opaque (see the README). */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_decode_rows(orl_bmp_decoder* d, const orl_bmp_options* options,
                                                      orl_bmp_row_fn row, void* user);
/* How many whole rows the last decode (or row decode) delivered: the picture's height
   after a success, 0 before anything was decoded. After orl_bmp_decode fails with
   ORL_BMP_TRUNCATED or ORL_BMP_BAD_DATA, that many rows (in the file's order) are in the
   buffer as a successful decode puts them, and every other row is zero bytes. */
ORLEVANE_IMAGE_API int32_t orl_bmp_rows_decoded(const orl_bmp_decoder* d);
/* The palette entries the decoder uses, in file order, 4 bytes each: red, green, blue,
   255, as stored (no profile applied). *count gets the number of entries (0 for kinds
   without a palette); entries past `capacity` are not written (rgba may then be null).
   For an icon or cursor: the entry image_index named in the last options seen, else
   the default entry. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_read_palette(orl_bmp_decoder* d, uint8_t* rgba, uint32_t capacity,
                                                       uint32_t* count);
/* The embedded ICC profile's bytes as stored (colour space "MBED"); *size gets its size,
   0 when there is none. A capacity smaller than the profile is ORL_BMP_BUFFER_TOO_SMALL,
   with *size set. On a stream, call it before decoding: it reads forward to the
   profile's end and keeps what lies between for the decode. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_read_profile(orl_bmp_decoder* d, void* bytes, size_t capacity,
                                                       size_t* size);

/* Palette indices as given, one byte a pixel (rows as for orl_bmp_encode_file), with
   `count` entries of `palette_rgba` (red, green, blue, alpha ignored), written in the
   order given. Kinds PAL1, PAL4, PAL8, RLE4, RLE8, or AUTO: the smallest of those that
   holds `count` entries. An index of `count` or more, a count of 0 or over 256, any
   other kind: ORL_BMP_INVALID_ARGUMENT. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_indexed_file(const char* filename_utf8, const void* indices,
                                                              ptrdiff_t stride, int32_t width, int32_t height,
                                                              const uint8_t* palette_rgba, uint32_t count,
                                                              const orl_bmp_encode_options* options);
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_indexed_memory(void** out, size_t* out_size, const void* indices,
                                                                ptrdiff_t stride, int32_t width, int32_t height,
                                                                const uint8_t* palette_rgba, uint32_t count,
                                                                const orl_bmp_encode_options* options);

/* Takes up to n bytes and returns how many it took; fewer than n is a failure. */
typedef size_t (*orl_bmp_write_fn)(void* user, const void* bytes, size_t n);
/* Writes the file to `write`, in order, each byte once, never seeking. A run-length
   stream is measured in a first pass over the picture for the header (and kept when it
   is small); nothing the size of the file is held. A short write: ORL_BMP_WRITE_FAILED. */
ORLEVANE_IMAGE_API orl_bmp_status orl_bmp_encode_stream(orl_bmp_write_fn write, void* user, const void* pixels,
                                                        ptrdiff_t stride, int32_t width, int32_t height,
                                                        orl_bmp_format format,
                                                        const orl_bmp_encode_options* options);
/* What the decoder tolerated in a picture's file: a set of these bits. The decode is
   the same with them or without; they say where the file breaks the format's rules. */
#define ORL_BMP_WARN_PLANES 0x0001u        /* biPlanes is not 1 */
#define ORL_BMP_WARN_FILE_SIZE 0x0002u     /* bfSize is not the file's size */
#define ORL_BMP_WARN_PALETTE_INDEX 0x0004u /* an index past the palette's entries (black) */
#define ORL_BMP_WARN_RLE_OVERRUN 0x0008u   /* a run past the end of a row or of the picture, clipped */
#define ORL_BMP_WARN_UNWRITTEN 0x0010u     /* pixels a run-length stream never wrote (black) */
#define ORL_BMP_WARN_TRAILING 0x0020u      /* bytes after the pixel data and the profile that belong to nothing */
#define ORL_BMP_WARN_PALETTE_SIZE 0x0040u  /* biClrUsed above 2^bits */
#define ORL_BMP_WARN_IMAGE_SIZE 0x0080u    /* biSizeImage neither the pixel data's size nor 0 where 0 is allowed */
#define ORL_BMP_WARN_OFFSET 0x0100u        /* bfOffBits inside the palette: the pixels read from after it */
/* The warnings of the picture decoded (or, before a decode, of the one described by
   default): those of the headers, and those of the pixel data found by following it
   again (a file or memory; from a stream, the headers' alone). 0 for a file that
   could not be read. */
ORLEVANE_IMAGE_API uint32_t orl_bmp_warnings(const orl_bmp_decoder* d);
/* "planes", "file-size", "palette-index", "rle-overrun", "unwritten", "trailing",
   "palette-size", "image-size", "offset"; NULL for a value that is not one bit of these. */
ORLEVANE_IMAGE_API const char* orl_bmp_warning_name(uint32_t bit);

#ifdef __cplusplus
}
#endif

#endif
