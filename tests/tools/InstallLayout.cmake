# cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... [-DEMULATOR=...] -P InstallLayout.cmake:
# installs the build stripped into PREFIX, as the README says, and checks that the command, its
# manual page and its bash completion are laid out and that the installed command runs (under
# EMULATOR in a cross build).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --strip
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${out}")
endif()
foreach(path bin/qzvaudio share/man/man1/qzvaudio.1 share/bash-completion/completions/qzvaudio)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "the install lays out no ${path}")
    endif()
endforeach()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")  # a cross build's, or none
execute_process(COMMAND ${emulator} ${PREFIX}/bin/qzvaudio --version RESULT_VARIABLE result
                OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "qzvaudio ${VERSION}\n")
    message(FATAL_ERROR "the installed qzvaudio --version said '${out}' (${result})")
endif()
file(REMOVE_RECURSE ${PREFIX})
