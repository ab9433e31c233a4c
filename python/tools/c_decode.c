/* The C interface's decode, for the Python package's tests and benchmark.
     c_decode FILE FORMAT ALPHA IMAGE [COLOUR] writes the pixels, top row first, to stdout
     c_decode --time N FILE FORMAT THREADS     prints the median milliseconds of N decodes
                                               of FILE's bytes (in memory) into one buffer
   FORMAT, ALPHA and COLOUR (default 0, sRGB) are the enums' numbers. A failure prints the status and the reason
   on stderr and exits with 1; bad arguments exit with 2. */
#include <orlevane/bmp_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static unsigned char* slurp(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) return NULL;
  size_t cap = 1 << 20, n = 0;
  unsigned char* data = malloc(cap);
  size_t got;
  while (data != NULL && (got = fread(data + n, 1, cap - n, f)) > 0) {
    n += got;
    if (n == cap) {
      unsigned char* more = realloc(data, cap *= 2);
      if (more == NULL) free(data);
      data = more;
    }
  }
  fclose(f);
  *size = n;
  return data;
}

static int fail(orl_bmp_decoder* d, orl_bmp_status s) {
  fprintf(stderr, "%s: %s\n", orl_bmp_status_name(s), orl_bmp_message(d));
  orl_bmp_close(d);
  return 1;
}

/* Decodes into `*pixels` (grown as needed); 0 on success. */
static int decode(orl_bmp_decoder* d, const orl_bmp_options* o, unsigned char** pixels, size_t* cap, size_t* bytes) {
  orl_bmp_info info;
  orl_bmp_status s = orl_bmp_read_image_info(d, o->image_index, &info);
  if (s != ORL_BMP_OK) return fail(d, s);
  const size_t stride = orl_bmp_min_stride(info.width, o->format);
  *bytes = stride * (size_t)info.height;
  if (*bytes > *cap) {
    free(*pixels);
    *pixels = malloc(*bytes);
    *cap = *bytes;
    if (*pixels == NULL) return fail(d, ORL_BMP_OUT_OF_MEMORY);
  }
  s = orl_bmp_decode(d, o, *bytes ? *pixels : (unsigned char*)cap, (ptrdiff_t)stride, *bytes);
  if (s != ORL_BMP_OK) return fail(d, s);
  orl_bmp_close(d);
  return 0;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  orl_bmp_options o;
  orl_bmp_default_options(&o);
  o.top_row_first = 1;
  unsigned char* pixels = NULL;
  size_t cap = 0, bytes = 0;
  if (argc == 6 && strcmp(argv[1], "--time") == 0) {
    const int n = atoi(argv[2]);
    size_t size = 0;
    unsigned char* file = slurp(argv[3], &size);
    if (file == NULL || n < 1 || n > 1000) return 2;
    o.format = (orl_bmp_format)atoi(argv[4]);
    o.threads = (unsigned)atoi(argv[5]);
    o.alpha = ORL_BMP_ALPHA_STRAIGHT;
    double* times = malloc(sizeof(double) * (size_t)n);
    for (int i = 0; i < n; ++i) {
      const double start = now_ms();
      if (decode(orl_bmp_open_memory(file, size), &o, &pixels, &cap, &bytes) != 0) return 1;
      times[i] = now_ms() - start;
    }
    qsort(times, (size_t)n, sizeof(double), by_value);
    printf("%.3f\n", times[n / 2]);
    free(times);
    free(file);
    free(pixels);
    return 0;
  }
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: c_decode FILE FORMAT ALPHA IMAGE [COLOUR] | --time N FILE FORMAT THREADS\n");
    return 2;
  }
  o.format = (orl_bmp_format)atoi(argv[2]);
  o.alpha = (orl_bmp_alpha)atoi(argv[3]);
  o.image_index = atoi(argv[4]);
  if (argc == 6) o.colour = (orl_bmp_colour)atoi(argv[5]);
  if (decode(orl_bmp_open_file(argv[1]), &o, &pixels, &cap, &bytes) != 0) return 1;
  const int ok = fwrite(pixels, 1, bytes, stdout) == bytes;
  free(pixels);
  return ok ? 0 : 1;
}
