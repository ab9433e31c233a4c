# What `cmake --install` puts beside the two libraries and their headers (their own
# install rules are in src/image and src/texture): the CMake package, the
# pkg-config files and the documents.
#
# The decoder's optional dependencies come from src/image/CMakeLists.txt, which
# sets, for what it found and linked:
#   ORLEVANE_IMAGE_DEPS        package names as given to find_package; the package
#                              config runs find_dependency on each, and a find
#                              module cmake/Find<name>.cmake, if there is one, is
#                              installed with the package for it
#   ORLEVANE_IMAGE_PC_REQUIRES pkg-config modules of the same libraries
#   ORLEVANE_IMAGE_PC_LIBS     linker flags of those that have no pkg-config module
include(CMakePackageConfigHelpers)

foreach(var ORLEVANE_IMAGE_DEPS ORLEVANE_IMAGE_PC_REQUIRES ORLEVANE_IMAGE_PC_LIBS)
  get_directory_property(${var} DIRECTORY ${PROJECT_SOURCE_DIR}/src/image DEFINITION ${var})
endforeach()

set(ORLEVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orlevane)

# CMake package: find_package(orlevane CONFIG) in the user's project.
install(EXPORT orlevane-image-targets NAMESPACE orlevane:: DESTINATION ${ORLEVANE_CMAKE_DIR})
if(TARGET orlevane_texture)
  install(EXPORT orlevane-texture-targets NAMESPACE orlevane:: DESTINATION ${ORLEVANE_CMAKE_DIR})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orlevane-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/orlevane-config.cmake
  INSTALL_DESTINATION ${ORLEVANE_CMAKE_DIR})
# Every 1.x reads the headers of 1.0.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/orlevane-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/orlevane-config.cmake
              ${PROJECT_BINARY_DIR}/package/orlevane-config-version.cmake
        DESTINATION ${ORLEVANE_CMAKE_DIR})
foreach(dep IN LISTS ORLEVANE_IMAGE_DEPS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/cmake/Find${dep}.cmake)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/Find${dep}.cmake DESTINATION ${ORLEVANE_CMAKE_DIR})
  endif()
endforeach()

# pkg-config files. They name the prefix given at install time (`cmake --install
# --prefix`), so each is written in two steps: at configure time everything but the
# prefix, whose placeholder stays in place, then at install time the prefix, in a
# folder of that install's own (named after its destination), from which the file is
# installed. Two installs of one build into different prefixes at once never write
# the same file.
list(JOIN ORLEVANE_IMAGE_PC_REQUIRES " " ORLEVANE_IMAGE_PC_REQUIRES)
list(JOIN ORLEVANE_IMAGE_PC_LIBS " " ORLEVANE_IMAGE_PC_LIBS)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(ORLEVANE_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(ORLEVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(ORLEVANE_PC_PREFIX "@ORLEVANE_PC_PREFIX@")
# Users of a shared build see the export macros as imports.
set(ORLEVANE_PC_CFLAGS "")
if(BUILD_SHARED_LIBS)
  set(ORLEVANE_PC_CFLAGS " -DORLEVANE_SHARED")
endif()
set(pcs orlevane-image)
if(TARGET orlevane_texture)
  list(APPEND pcs orlevane-texture)
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(pc_destination ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
foreach(pc IN LISTS pcs)
  set(pc_in ${PROJECT_BINARY_DIR}/package/${pc}.pc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${pc_in} @ONLY)
  install(CODE "set(ORLEVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
string(MD5 orlevane_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
set(orlevane_pc_dir \"${PROJECT_BINARY_DIR}/package/install-\${orlevane_pc_dir}\")
configure_file(\"${pc_in}\" \"\${orlevane_pc_dir}/${pc}.pc\" @ONLY)
file(INSTALL DESTINATION \"${pc_destination}\" TYPE FILE FILES \"\${orlevane_pc_dir}/${pc}.pc\")
file(REMOVE_RECURSE \"\${orlevane_pc_dir}\")")
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orlevane)
