# Windows: src/ compiled against the toolchain's own Windows headers and linked with the system's
# winmm, dsound, ole32 and kernel32 into qzvaudio.dll. The stand-in, its endpoints, the virtual
# card and the tool have no place here: the real platform stands in their stead.
enable_language(RC)

add_library(qzv_core OBJECT)
target_include_directories(qzv_core PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(qzv_core PUBLIC QZVAUDIO_BUILDING)
target_link_libraries(qzv_core PRIVATE qzv_warnings)
# The 32-bit DLL runs on any i686: x87 floating point, no MMX or SSE (tests/windows checks it).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(qzv_core PRIVATE -march=pentiumpro -mfpmath=387)
endif()
add_subdirectory(${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)

set(QZV_EXPORT_DEF ${PROJECT_SOURCE_DIR}/cmake/qzvaudio.def)

# The DLL a host loads: no "lib" prefix; the import library keeps the toolchain's name
# (libqzvaudio.dll.a), so -lqzvaudio finds it. The .def file is the export table. The C and C++
# runtimes of the win32 thread model are linked in, so only system DLLs are imported.
add_library(qzvaudio SHARED $<TARGET_OBJECTS:qzv_core> ${QZV_EXPORT_DEF}
                            ${PROJECT_BINARY_DIR}/qzvaudio.rc)
add_library(qzvaudio::qzvaudio ALIAS qzvaudio)
target_include_directories(qzvaudio PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(qzvaudio PRIVATE winmm dsound dxguid ole32 user32)
target_link_options(qzvaudio PRIVATE -static)
set_target_properties(qzvaudio PROPERTIES PREFIX "" OUTPUT_NAME qzvaudio
                      PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/qzvaudio.h)

# The DLL is stripped; its debugging information goes to qzvaudio.dll.debug beside it, which
# gdb (and any debugger reading .gnu_debuglink) finds there. The DLL the tests load is the one
# that ships.
add_custom_command(TARGET qzvaudio POST_BUILD
                   COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:qzvaudio>
                           $<TARGET_FILE:qzvaudio>.debug
                   COMMAND ${CMAKE_OBJCOPY} --strip-all
                           --add-gnu-debuglink=$<TARGET_FILE:qzvaudio>.debug $<TARGET_FILE:qzvaudio>
                   VERBATIM)
install(FILES $<TARGET_FILE:qzvaudio>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Import libraries for the other toolchains. MSVC's linker takes only its own short import format
# in an x86 /SAFESEH link (the default there), so qzvaudio.lib is made from the .def in that
# format. MinGW's ld under -static looks for libqzvaudio.a, not .dll.a: libqzvaudio.a is a copy
# of the import library, so -lqzvaudio still links against the DLL.
find_program(QZV_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT QZV_LLVM_DLLTOOL)
    message(FATAL_ERROR "qzvaudio.lib, the DLL's import library for MSVC, is made with "
                        "llvm-dlltool (Debian: apt-get install llvm)")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_qzv_dlltool_machine i386)
else()
    set(_qzv_dlltool_machine i386:x86-64)
endif()
set(QZV_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/qzvaudio.lib)
add_custom_command(OUTPUT ${QZV_MSVC_IMPLIB}
                   COMMAND ${QZV_LLVM_DLLTOOL} -m ${_qzv_dlltool_machine} -d ${QZV_EXPORT_DEF}
                           -l ${QZV_MSVC_IMPLIB}
                   DEPENDS ${QZV_EXPORT_DEF} COMMENT "Making qzvaudio.lib for MSVC")
add_custom_target(qzvaudio_msvc_implib ALL DEPENDS ${QZV_MSVC_IMPLIB})
set(QZV_STATIC_NAMED_IMPLIB ${PROJECT_BINARY_DIR}/libqzvaudio.a)
add_custom_command(TARGET qzvaudio POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:qzvaudio>
                           ${QZV_STATIC_NAMED_IMPLIB})

include(${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
# The version resource names the copyright holder as LICENSE does, and marks Debug builds.
configure_file(${PROJECT_SOURCE_DIR}/cmake/qzvaudio.rc.in ${PROJECT_BINARY_DIR}/qzvaudio.rc @ONLY)
set_property(SOURCE ${PROJECT_BINARY_DIR}/qzvaudio.rc APPEND PROPERTY COMPILE_DEFINITIONS
             $<$<CONFIG:Debug>:QZVAUDIO_DEBUG_BUILD>)
install(FILES ${QZV_MSVC_IMPLIB} ${QZV_STATIC_NAMED_IMPLIB} ${QZV_EXPORT_DEF}
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

include(${PROJECT_SOURCE_DIR}/cmake/ReleasePackages.cmake)

if(QZV_BUILD_TESTS)
    enable_testing()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
endif()
# The two peers bench/run times under Wine (bench/CMakeLists.txt).
if(QZV_BUILD_BENCH)
    add_subdirectory(${PROJECT_SOURCE_DIR}/bench ${PROJECT_BINARY_DIR}/bench)
endif()
