# How the shared library reaches a host: the header's version macros agree with the project
# version, and `cmake --install` lays out the header, the library with its symlinks, a CMake
# package exporting qzvaudio::qzvaudio and a pkg-config file.
include(CMakePackageConfigHelpers)

# The header stays plain C with literal macros; a version bump in project() without the same
# bump in the header stops the configure step.
set(_qzv_header ${PROJECT_SOURCE_DIR}/include/qzvaudio.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qzv_header})
file(STRINGS ${_qzv_header} _qzv_version_lines REGEX "^#define QZVAUDIO_(VERSION_[A-Z]+|SONAME) ")
foreach(_part MAJOR MINOR PATCH)
    set(_value "")
    foreach(_line IN LISTS _qzv_version_lines)
        if(_line MATCHES "^#define QZVAUDIO_VERSION_${_part} +([0-9]+)$")
            set(_value ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(NOT _value STREQUAL PROJECT_VERSION_${_part})
        message(FATAL_ERROR "include/qzvaudio.h has QZVAUDIO_VERSION_${_part} '${_value}' but "
                            "the project version is ${PROJECT_VERSION}: update the header")
    endif()
endforeach()
set(_qzv_soname "libqzvaudio.so.${PROJECT_VERSION_MAJOR}")
if(NOT "#define QZVAUDIO_SONAME \"${_qzv_soname}\"" IN_LIST _qzv_version_lines)
    message(FATAL_ERROR "include/qzvaudio.h must define QZVAUDIO_SONAME \"${_qzv_soname}\"")
endif()

# The copyright holder as LICENSE names it, for the DLL's version resource and the packages.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE QZV_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT QZV_COPYRIGHT MATCHES "^Copyright \\(c\\) ([0-9-]+ (.+))$")
    message(FATAL_ERROR "LICENSE has no 'Copyright (c) <year> <holder>' line")
endif()
set(QZV_COPYRIGHT_NOTICE "${CMAKE_MATCH_1}")
set(QZV_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")

set(QZV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qzvaudio)

install(TARGETS qzvaudio EXPORT qzvaudioTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT qzvaudioTargets NAMESPACE qzvaudio:: DESTINATION ${QZV_CMAKE_PACKAGE_DIR}
        COMPONENT dev)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qzvaudioConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qzvaudioConfig.cmake
                              INSTALL_DESTINATION ${QZV_CMAKE_PACKAGE_DIR})
# The SONAME carries the major version, so any release of the same major is a drop-in.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qzvaudioConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qzvaudioConfig.cmake
              ${PROJECT_BINARY_DIR}/qzvaudioConfigVersion.cmake
        DESTINATION ${QZV_CMAKE_PACKAGE_DIR} COMPONENT dev)

# The .pc file finds its prefix from its own place, so `cmake --install --prefix` anywhere and
# moving the tree afterwards both work. Absolute directories are taken as given.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(QZV_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(QZV_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
    set(QZV_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
    file(RELATIVE_PATH _qzv_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" _qzv_up "${_qzv_up}")
    set(QZV_PC_PREFIX "\${pcfiledir}/${_qzv_up}")
    set(QZV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(QZV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/qzvaudio.pc.in ${PROJECT_BINARY_DIR}/qzvaudio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qzvaudio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
