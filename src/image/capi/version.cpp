// The library's version for C.
#include <orlevane/bmp.h>
#include <orlevane/bmp_c.h>

extern "C" unsigned orl_bmp_version(void) { return orl::bmp::Version(); }
