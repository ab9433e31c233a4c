#ifndef ORLEVANE_EXPORT_H
#define ORLEVANE_EXPORT_H

/* What the libraries export. The libraries are built with hidden symbols; these
   macros mark the public API. A shared build defines ORLEVANE_SHARED for itself
   and for its users (the CMake targets and the pkg-config files do), and
   ORLEVANE_BUILDING_IMAGE or ORLEVANE_BUILDING_TEXTURE while compiling the library. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ORLEVANE_SHARED) && defined(ORLEVANE_BUILDING_IMAGE)
#define ORLEVANE_IMAGE_API __declspec(dllexport)
#elif defined(ORLEVANE_SHARED)
#define ORLEVANE_IMAGE_API __declspec(dllimport)
#else
#define ORLEVANE_IMAGE_API
#endif
#if defined(ORLEVANE_SHARED) && defined(ORLEVANE_BUILDING_TEXTURE)
#define ORLEVANE_TEXTURE_API __declspec(dllexport)
#elif defined(ORLEVANE_SHARED)
#define ORLEVANE_TEXTURE_API __declspec(dllimport)
#else
#define ORLEVANE_TEXTURE_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ORLEVANE_IMAGE_API __attribute__((visibility("default")))
#define ORLEVANE_TEXTURE_API __attribute__((visibility("default")))
#else
#define ORLEVANE_IMAGE_API
#define ORLEVANE_TEXTURE_API
#endif

#endif
