#ifndef ORLEVANE_VERSION_H
#define ORLEVANE_VERSION_H

/* The version of these headers and of the library: the project's build takes its
   version from the lines below. A program may compare it with the library it runs
   with: orl_bmp_version() (C) and
   orl::bmp::Version() (C++) give the library's own as
   ORLEVANE_VERSION_MAJOR * 10000 + ORLEVANE_VERSION_MINOR * 100 + ORLEVANE_VERSION_PATCH. */
#define ORLEVANE_VERSION_MAJOR 1
#define ORLEVANE_VERSION_MINOR 1
#define ORLEVANE_VERSION_PATCH 0
#define ORLEVANE_VERSION_STRING "1.1.0"

#endif
