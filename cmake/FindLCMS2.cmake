# Finds Little CMS 2 and gives the imported target LCMS2::LCMS2 (and LCMS2_FOUND,
# LCMS2_VERSION). Its pkg-config module, where there is one, gives the places to
# look. A static liblcms2 brings libm and threads with it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_LCMS2 QUIET lcms2)
endif()
find_path(LCMS2_INCLUDE_DIR lcms2.h HINTS ${PC_LCMS2_INCLUDE_DIRS})
find_library(LCMS2_LIBRARY NAMES lcms2 liblcms2 HINTS ${PC_LCMS2_LIBRARY_DIRS})
set(LCMS2_VERSION ${PC_LCMS2_VERSION})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LCMS2 REQUIRED_VARS LCMS2_LIBRARY LCMS2_INCLUDE_DIR VERSION_VAR LCMS2_VERSION)
if(LCMS2_FOUND AND NOT TARGET LCMS2::LCMS2)
  add_library(LCMS2::LCMS2 UNKNOWN IMPORTED)
  set_target_properties(LCMS2::LCMS2 PROPERTIES
    IMPORTED_LOCATION ${LCMS2_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LCMS2_INCLUDE_DIR})
  if(LCMS2_LIBRARY MATCHES "\\${CMAKE_STATIC_LIBRARY_SUFFIX}$")
    find_package(Threads REQUIRED)
    set_property(TARGET LCMS2::LCMS2 PROPERTY INTERFACE_LINK_LIBRARIES m Threads::Threads)
  endif()
endif()
mark_as_advanced(LCMS2_INCLUDE_DIR LCMS2_LIBRARY)
