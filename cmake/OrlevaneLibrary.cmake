# What both libraries share: C++20 inside and C++17 for their users, the
# project's warnings on their own sources only, hidden symbols but the public API
# (include/orlevane/export.h), and position-independent code.
#   orlevane_library(<target> <IMAGE|TEXTURE>)
# A shared build defines ORLEVANE_SHARED for the library and for everything that
# links it; ORLEVANE_BUILDING_<part> is defined while the library itself compiles.
function(orlevane_library target part)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # The static archives may end up inside a user's shared library.
    POSITION_INDEPENDENT_CODE ON)
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_compile_options(${target} PRIVATE ${ORLEVANE_WARNINGS})
  target_compile_definitions(${target} PRIVATE ORLEVANE_BUILDING_${part})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_compile_definitions(${target} PUBLIC ORLEVANE_SHARED)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32 AND NOT APPLE)
      set(map ${PROJECT_SOURCE_DIR}/cmake/orlevane.map)
      target_link_options(${target} PRIVATE -Wl,--version-script=${map})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    endif()
    if(MINGW)
      # The DLL carries the compiler's runtime (libstdc++, libgcc, winpthread), so
      # it needs no DLLs beside it.
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endfunction()
