# What CPack makes of the install, after the matching build (CMakePresets.json's package presets):
#   Windows  qzvaudio-<version>-win32.zip or -win64.zip: the DLL, its debug file, the import
#            libraries and .def, the CMake package, the header, LICENSE, README.txt and the
#            run-time loading example
#   Linux    the Debian packages libqzvaudio0 (component runtime), libqzvaudio-dev (dev) and
#            qzvaudio (tool); configure with the prefix /usr (the deb preset) for Debian's
#            multiarch library folder
# Included last, once every install rule and component exists. Packages go into the build folder.
set(CPACK_PACKAGE_NAME qzvaudio)
set(CPACK_PACKAGE_VENDOR "${QZV_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "The qzvaudio authors <qzvaudio@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_COMPONENTS_ALL runtime dev)
if(QZV_WITH_TOOLS AND NOT WIN32)
    list(APPEND CPACK_COMPONENTS_ALL tool)
endif()

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(CPACK_SYSTEM_NAME win32)
    else()
        set(CPACK_SYSTEM_NAME win64)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME qzvaudio-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(QZV_README_ARCH_LINE "32-bit DLL: Windows XP, Server 2003 and later; any i686 (Pentium Pro) processor, x87, no SSE needed.")
    else()
        set(QZV_README_ARCH_LINE "64-bit DLL: Windows XP Professional x64 Edition, Server 2003 x64 and later; any x86-64 processor.")
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in
                   ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT dev)
    # The run-time loading example, the same source as on Linux: it needs no import library.
    install(FILES ${PROJECT_SOURCE_DIR}/examples/host/tone_and_record.c DESTINATION examples
            COMPONENT dev)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Each package's description starts with a summary line of its own; CPack would put the
    # project's in front of it unless the summary is left at CPack's own default.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
    # dpkg-shlibdeps gives each package its libraries' packages: libc6, libasound2, the C++
    # runtime (libstdc++6, libgcc-s1), and libsndfile1 for the tool.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # A cross build's packages are of its architecture (arm64, armhf), and dpkg-shlibdeps looks
    # up their libraries in that architecture's multiarch folders with its objdump: cpack runs
    # with DEB_HOST_ARCH set to it (debian/cross.cmake).
    if(CMAKE_CROSSCOMPILING)
        execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE _qzv_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_qzv_deb_arch})
        file(WRITE ${PROJECT_BINARY_DIR}/debian/cross.cmake "set(ENV{DEB_HOST_ARCH} ${_qzv_deb_arch})\n")
        set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/cross.cmake)
    endif()
    # The staging step's objcopy is the target's (cmake/DebianStaging.cmake).
    set(CPACK_QZV_OBJCOPY ${CMAKE_OBJCOPY})
    set(CPACK_STRIP_FILES ON)

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqzvaudio${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    if(QZV_WITH_PULSE)
        # Loaded at run time where installed, so dpkg-shlibdeps does not see it: without it the
        # library reaches a sound server through ALSA.
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS libpulse0)
    endif()
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "PCM capture and playback with a small C API (library)
qzvaudio plays and captures raw interleaved PCM through the default sound
devices (a PulseAudio-protocol sound server, or ALSA) with ten C
functions. This package holds the shared library.")
    # The ten exports, each with the version it came in; dpkg-gensymbols' format.
    set(_qzv_symbols "libqzvaudio.so.${PROJECT_VERSION_MAJOR} libqzvaudio${PROJECT_VERSION_MAJOR} #MINVER#\n")
    string(APPEND _qzv_symbols "* Build-Depends-Package: libqzvaudio-dev\n")
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/qzvaudio.map _qzv_exports REGEX "^    QZVAudio[A-Za-z_]+;$")
    foreach(_export IN LISTS _qzv_exports)
        string(REGEX REPLACE "^ +([A-Za-z_]+);$" "\\1" _export "${_export}")
        string(APPEND _qzv_symbols " ${_export}@Base 0.1.0\n")
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/debian/symbols "${_qzv_symbols}")
    file(WRITE ${PROJECT_BINARY_DIR}/debian/shlibs
         "libqzvaudio ${PROJECT_VERSION_MAJOR} libqzvaudio${PROJECT_VERSION_MAJOR} (>= 0.1.0)\n")
    # ldconfig runs through dpkg's trigger, as Debian asks; the package's own postinst and postrm
    # stand in for CPack's, which would call ldconfig themselves.
    file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
    foreach(_script postinst postrm)
        file(WRITE ${PROJECT_BINARY_DIR}/debian/${_script} "#!/bin/sh\nset -e\n")
        file(CHMOD ${PROJECT_BINARY_DIR}/debian/${_script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE
             OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides RENAME libqzvaudio${PROJECT_VERSION_MAJOR}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT runtime EXCLUDE_FROM_ALL)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/symbols
        ${PROJECT_BINARY_DIR}/debian/shlibs ${PROJECT_BINARY_DIR}/debian/triggers
        ${PROJECT_BINARY_DIR}/debian/postinst ${PROJECT_BINARY_DIR}/debian/postrm)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqzvaudio-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
        "libqzvaudio${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEV_DESCRIPTION "PCM capture and playback with a small C API (development files)
qzvaudio plays and captures raw interleaved PCM through the default sound
devices (ALSA) with ten C functions. This package holds the header, the
link-time library name, a pkg-config file, a CMake package
(find_package(qzvaudio), target qzvaudio::qzvaudio), and the README,
documentation and examples under /usr/share/doc/libqzvaudio-dev.")

    set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qzvaudio)
    set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_TOOL_DESCRIPTION "PCM capture and playback with a small C API (command)
The qzvaudio command plays, records and measures sound through the qzvaudio
library: tones, files, loops and latency, on the default devices or on a
virtual cable.")

    # Each package carries Debian's copyright file, from LICENSE.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE _qzv_license)
    string(STRIP "${_qzv_license}" _qzv_license)
    string(REGEX REPLACE "\n\n" "\n.\n" _qzv_license_text "${_qzv_license}")
    string(REGEX REPLACE "\n" "\n " _qzv_license_text "${_qzv_license_text}")
    file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qzvaudio

Files: *
Copyright: ${QZV_COPYRIGHT_NOTICE}
License: Expat
 ${_qzv_license_text}
")
    foreach(_component IN LISTS CPACK_COMPONENTS_ALL)
        string(TOUPPER ${_component} _upper)
        install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${_upper}_PACKAGE_NAME}
                COMPONENT ${_component} EXCLUDE_FROM_ALL)
    endforeach()
    # A host author's reading ships with the development package, where Debian keeps it: the
    # README, docs/ and the examples, under /usr/share/doc/libqzvaudio-dev (the examples' own
    # build file belongs to the source tree and stays there).
    set(_qzv_dev_doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_DEV_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_qzv_dev_doc} COMPONENT dev
            EXCLUDE_FROM_ALL)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples
            DESTINATION ${_qzv_dev_doc} COMPONENT dev EXCLUDE_FROM_ALL
            REGEX "/examples/CMakeLists\\.txt$" EXCLUDE)
    # Debian's compressed manual pages, changelogs and documents, made in CPack's staging
    # folders.
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStaging.cmake)
endif()
include(CPack)
