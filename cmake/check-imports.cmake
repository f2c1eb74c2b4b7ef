# Fails unless the Windows program PROGRAM imports only DLLs of the system
# itself (nothing of the compiler's runtime, which is linked in):
#
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=eigspan.exe -P check-imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${headers}")
set(system KERNEL32.dll msvcrt.dll)
set(found)
foreach(line IN LISTS names)
  string(REPLACE "DLL Name: " "" dll "${line}")
  list(APPEND found ${dll})
  if(NOT dll IN_LIST system)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which is not part of the system")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no imported DLL found in ${PROGRAM}")
endif()
message(STATUS "${PROGRAM} imports only ${found}")
