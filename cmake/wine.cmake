# Running the cross-compiled Windows programs on this machine: the tests run
# eigspan.exe and the unit tests under wine, in a prefix of their own in the
# build tree, with wine's own diagnostics off. Included by CMakeLists.txt
# when it builds for Windows on another system.
find_program(EIGSPAN_WINE NAMES wine)
find_program(EIGSPAN_WINESERVER NAMES wineserver)
if(NOT EIGSPAN_WINE OR NOT EIGSPAN_WINESERVER)
  message(FATAL_ERROR "The tests of the Windows program run under wine (wine and wine64; tools/install-deps "
                      "installs them), or configure with -DEIGSPAN_TESTS=OFF.")
endif()

set(EIGSPAN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# File names and arguments pass between wine and the system as UTF-8,
# whatever locale the build runs in.
set(EIGSPAN_WINE_ENV env WINEPREFIX=${EIGSPAN_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                     LC_ALL=C.UTF-8)
# wine now and then fails to start a program when the address-space layout
# is randomised: status 1 and nothing printed (with its diagnostics on,
# "failed to map the shared user data"), about once in 6,000 starts on a
# loaded machine here, a program of its own or any other. Every program runs
# with that randomisation off, where the system lets a process turn it off.
find_program(EIGSPAN_SETARCH NAMES setarch)
set(EIGSPAN_FIXED_LAYOUT)
if(EIGSPAN_SETARCH)
  execute_process(COMMAND ${EIGSPAN_SETARCH} -R true RESULT_VARIABLE fixed_layout_status OUTPUT_QUIET ERROR_QUIET)
  if(fixed_layout_status EQUAL 0)
    set(EIGSPAN_FIXED_LAYOUT ${EIGSPAN_SETARCH} -R)
  endif()
endif()
if(NOT EIGSPAN_FIXED_LAYOUT)
  message(WARNING "setarch -R does not run here: wine may now and then fail to start a test's program.")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${EIGSPAN_WINE_ENV} ${EIGSPAN_FIXED_LAYOUT} ${EIGSPAN_WINE})
# The same as one command line, for the end-to-end runner's --emulator.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " EIGSPAN_WINE_COMMAND)

# The prefix is made once, before the first program runs in it (its first
# start writes wine's own messages, which no test is to see).
add_custom_command(OUTPUT ${EIGSPAN_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init
  COMMAND ${EIGSPAN_WINE_ENV} ${EIGSPAN_WINESERVER} --wait
  COMMENT "Making the wine prefix ${EIGSPAN_WINEPREFIX}"
  VERBATIM)
add_custom_target(eigspan_wineprefix ALL DEPENDS ${EIGSPAN_WINEPREFIX}/system.reg)

# One wine server for the whole test run, started by the first test and
# stopped by the last, with wine's own background programs (services.exe,
# explorer.exe and the device drivers, which the first program of a server
# starts). Started by a test, they would keep that test's output pipes open,
# and its runner waiting, until the server ends.
add_test(NAME windows.wineserver-start
         COMMAND sh -c "{ \"$1\" -p60 && shift && \"$@\" cmd.exe /c exit; } </dev/null >/dev/null 2>&1" sh
                 ${EIGSPAN_WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
# (Nothing to stop when the server has already ended on its own.)
add_test(NAME windows.wineserver-stop COMMAND sh -c "\"$1\" -k || true" sh ${EIGSPAN_WINESERVER})
foreach(fixture windows.wineserver-start windows.wineserver-stop)
  set_tests_properties(${fixture} PROPERTIES ENVIRONMENT "WINEPREFIX=${EIGSPAN_WINEPREFIX};WINEDEBUG=-all")
endforeach()
set_tests_properties(windows.wineserver-start PROPERTIES FIXTURES_SETUP wineserver)
set_tests_properties(windows.wineserver-stop PROPERTIES FIXTURES_CLEANUP wineserver)
# For the properties of every other test.
set(EIGSPAN_TEST_FIXTURES FIXTURES_REQUIRED wineserver)
