# Writes a text file of the Windows package with CR LF line ends:
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE [-DMANUAL=ON] -P text-file.cmake
#
# With MANUAL, INPUT is the manual page, rendered as its text for Windows
# (register W) in plain text by groff: tables set by tbl, no hyphenation, no
# bold or underline by overstriking, and without the page's header and
# footer lines (EIGSPAN(1) ... User Commands, the version and date), which
# mean nothing in a text file; any warning of groff fails.
cmake_minimum_required(VERSION 3.25)
if(MANUAL)
  find_program(GROFF groff REQUIRED)
  execute_process(COMMAND ${GROFF} -ww -t -man -Tascii -P-cbou -rHY=0 -rW1 ${INPUT}
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff cannot render ${INPUT} cleanly (status ${status}):\n${warnings}")
  endif()
  string(REGEX REPLACE "^[^\n]*User Commands[^\n]*\n\n*" "" text "${text}")
  string(REGEX REPLACE "\n\n*eigspan [0-9.]+ +[0-9-]+ +[A-Z-]+[(]1[)]\n$" "\n" text "${text}")
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
