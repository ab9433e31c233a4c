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

# A shared decoder exports its public API alone. The tests and benchmarks that
# call its internals (the targets given, where they exist) link a static copy of
# it instead, built from the same sources with the same codecs.
function(orlevane_internal_decoder)
  get_target_property(type orlevane_image TYPE)
  set(users "")
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      list(APPEND users ${target})
    endif()
  endforeach()
  if(NOT type STREQUAL "SHARED_LIBRARY" OR NOT users)
    return()
  endif()
  get_target_property(sources orlevane_image SOURCES)
  get_target_property(dir orlevane_image SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${dir}/)
  add_library(orlevane_image_internal STATIC ${sources})
  set_target_properties(orlevane_image_internal PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  target_include_directories(orlevane_image_internal PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include
    PRIVATE ${dir})
  target_compile_options(orlevane_image_internal PRIVATE ${ORLEVANE_WARNINGS}
    $<$<CONFIG:RelWithDebInfo>:-O3>)
  target_compile_definitions(orlevane_image_internal PRIVATE ${ORLEVANE_IMAGE_DEFINITIONS}
    $<$<BOOL:${MINGW}>:__USE_MINGW_ANSI_STDIO=1>)
  target_link_libraries(orlevane_image_internal PRIVATE ${ORLEVANE_IMAGE_LIBS})
  # A static helper passes its link on as $<LINK_ONLY:orlevane_image>: that goes too.
  foreach(target IN LISTS users)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${target} ${property})
      if(libs)
        list(TRANSFORM libs REPLACE "^orlevane_image$" orlevane_image_internal)
        list(TRANSFORM libs REPLACE "^[$]<LINK_ONLY:orlevane_image>$" "$<LINK_ONLY:orlevane_image_internal>")
        set_property(TARGET ${target} PROPERTY ${property} ${libs})
      endif()
    endforeach()
  endforeach()
endfunction()
