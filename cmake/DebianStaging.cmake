# CPack runs this in each Debian package's staging folder before packing it: the stripped
# programs and libraries lose their .comment section too, manual pages and large documents are
# compressed, as Debian's policy asks, and each package's documentation folder gets the
# changelog.gz it asks for (a native package's: no Debian revision).
find_program(_qzv_gzip gzip REQUIRED)
set(_qzv_objcopy ${CPACK_QZV_OBJCOPY})  # the build's own, a cross one in a cross build
file(GLOB_RECURSE _qzv_binaries "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER _qzv_binaries INCLUDE REGEX "/usr/(bin/[^/]+|lib/.*\\.so\\.[0-9.]+)$")
foreach(_binary IN LISTS _qzv_binaries)
    if(NOT IS_SYMLINK ${_binary})
        execute_process(COMMAND ${_qzv_objcopy} --remove-section=.comment ${_binary}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
file(GLOB_RECURSE _qzv_pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER _qzv_pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+$")
foreach(_page IN LISTS _qzv_pages)
    execute_process(COMMAND ${_qzv_gzip} -9nf ${_page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(TIMESTAMP _qzv_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(GLOB_RECURSE _qzv_copyrights "${CPACK_TEMPORARY_DIRECTORY}/*/copyright")
list(FILTER _qzv_copyrights INCLUDE REGEX "/share/doc/[^/]+/copyright$")
foreach(_copyright IN LISTS _qzv_copyrights)
    get_filename_component(_doc ${_copyright} DIRECTORY)
    get_filename_component(_package ${_doc} NAME)
    file(WRITE ${_doc}/changelog
"${_package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${_qzv_date}
")
    execute_process(COMMAND ${_qzv_gzip} -9nf ${_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# Documents over 4 kB are compressed too, as Debian's policy asks, but not the examples, which a
# reader copies and builds as they are.
file(GLOB_RECURSE _qzv_documents "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER _qzv_documents INCLUDE REGEX "/share/doc/[^/]+/.+$")
list(FILTER _qzv_documents EXCLUDE REGEX "/share/doc/[^/]+/(examples/.*|copyright|.*\\.gz)$")
foreach(_document IN LISTS _qzv_documents)
    file(SIZE ${_document} _size)
    if(_size GREATER 4096)
        execute_process(COMMAND ${_qzv_gzip} -9nf ${_document} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
