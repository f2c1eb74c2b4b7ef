# Run by CPack once it has staged a package's files and before it builds the
# package: a .deb ships its manual pages compressed, as man1/eigspan.1.gz.
# `cmake --install` is not affected and installs the page as it is.
if(NOT CPACK_GENERATOR MATCHES "DEB")
  return()
endif()
find_program(EIGSPAN_GZIP gzip REQUIRED)
file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS files)
  # -n leaves the name and time stamp out of the header, so that the package
  # comes out the same from the same sources.
  execute_process(COMMAND "${EIGSPAN_GZIP}" -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
