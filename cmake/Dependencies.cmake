# The external libraries the options above ask for. A missing one stops the configure step with
# what to install or how to build without it, and nothing found missing is cached: a later
# configure in the same folder, once the package is installed, builds the part in.

if(QZV_WITH_ALSA)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(ALSA QUIET IMPORTED_TARGET alsa)
    endif()
    if(NOT ALSA_FOUND)
        message(FATAL_ERROR "The ALSA endpoints (the real sound devices) need alsa's development "
                            "files, which pkg-config does not find. Install them (Debian: "
                            "apt-get install libasound2-dev pkg-config), or configure with "
                            "-DQZV_WITH_ALSA=OFF for a library whose only devices are the ones "
                            "a program installs.")
    endif()
endif()

if(QZV_WITH_PULSE)
    # Headers only: libpulse.so.0 is looked for when the library first opens a device.
    find_path(QZV_PULSE_INCLUDE_DIR pulse/pulseaudio.h)
    if(NOT QZV_PULSE_INCLUDE_DIR)
        unset(QZV_PULSE_INCLUDE_DIR CACHE)
        message(FATAL_ERROR "The sound server's endpoints need libpulse's headers, which are not "
                            "found. Install them (Debian: apt-get install libpulse-dev), or "
                            "configure with -DQZV_WITH_PULSE=OFF for a library that reaches a "
                            "sound server only through ALSA.")
    endif()
endif()

if(QZV_WITH_TOOLS)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
    endif()
    if(NOT SNDFILE_FOUND)
        message(FATAL_ERROR "The qzvaudio command needs libsndfile's development files, which "
                            "pkg-config does not find. Install them (Debian: apt-get install "
                            "libsndfile1-dev pkg-config), or configure with -DQZV_WITH_TOOLS=OFF "
                            "to build without the command.")
    endif()
endif()

if(QZV_BUILD_BENCH)
    find_package(benchmark QUIET)  # optional: without it only the plain benchmarks are built
endif()
if(QZV_BUILD_TESTS AND QZV_WITH_ALSA AND NOT CMAKE_CROSSCOMPILING)
    find_program(QZV_VALGRIND valgrind)  # optional: the device tests once more under valgrind
endif()
