/* What the C programs that test the C interface share: a check that counts its
   failures, a file read whole, and a stream over a block handed out in pieces that
   can end early. */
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

static inline Block ReadWhole(const char* path) {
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

/* A stream over a block that hands out at most `piece` bytes a call and, past
   `fail_at`, nothing. */
typedef struct Stream {
  const Block* block;
  size_t position, piece, fail_at;
} Stream;

/* A stream from the block's start in pieces of `piece` bytes, to its end. */
static inline Stream StreamOver(const Block* block, size_t piece) {
  Stream s;
  s.block = block;
  s.position = 0;
  s.piece = piece;
  s.fail_at = (size_t)-1;
  return s;
}

static inline size_t ReadStream(void* user, void* into, size_t n) {
  Stream* s = (Stream*)user;
  size_t left = s->block->size - s->position;
  if (s->position >= s->fail_at) return 0;
  if (left > s->fail_at - s->position) left = s->fail_at - s->position;
  if (n > s->piece) n = s->piece;
  if (n > left) n = left;
  memcpy(into, s->block->data + s->position, n);
  s->position += n;
  return n;
}

#endif
