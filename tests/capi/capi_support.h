/* What the C programs that test the C interface share: a check that counts its
   failures, a file read whole, and a stream over a block handed out in pieces. */
#ifndef ORLEVANE_CAPI_SUPPORT_H
#define ORLEVANE_CAPI_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failures = 0;

#define CHECK(cond, ...)                                     \
  do {                                                       \
    if (!(cond)) {                                           \
      ++g_failures;                                          \
      printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      printf(__VA_ARGS__);                                   \
      printf("\n");                                          \
    }                                                        \
  } while (0)

typedef struct Block {
  unsigned char* data;
  size_t size;
} Block;

static Block ReadWhole(const char* path) {
  Block b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  long n;
  if (f == NULL) return b;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    b.data = (unsigned char*)malloc((size_t)n + 1);
    if (b.data != NULL && fread(b.data, 1, (size_t)n, f) == (size_t)n) b.size = (size_t)n;
  }
  fclose(f);
  return b;
}

/* A stream over a block that hands out at most `piece` bytes a call. */
typedef struct Stream {
  const Block* block;
  size_t position, piece;
} Stream;

static size_t ReadStream(void* user, void* into, size_t n) {
  Stream* s = (Stream*)user;
  const size_t left = s->block->size - s->position;
  if (n > s->piece) n = s->piece;
  if (n > left) n = left;
  memcpy(into, s->block->data + s->position, n);
  s->position += n;
  return n;
}

#endif
