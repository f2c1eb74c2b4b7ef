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
set(CMAKE_CROSSCOMPILING_EMULATOR ${EIGSPAN_WINE_ENV} ${EIGSPAN_WINE})
# The same as one command line, for the end-to-end runner's --emulator.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " EIGSPAN_WINE_COMMAND)

# The prefix is made once, before the first program runs in it (its first
# start writes wine's own messages, which no test is to see).
add_custom_command(OUTPUT ${EIGSPAN_WINEPREFIX}/system.reg
  COMMAND ${EIGSPAN_WINE_ENV} ${EIGSPAN_WINE} wineboot.exe --init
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
         COMMAND sh -c "{ \"$1\" -p60 && \"$2\" cmd.exe /c exit; } </dev/null >/dev/null 2>&1" sh
                 ${EIGSPAN_WINESERVER} ${EIGSPAN_WINE})
# (Nothing to stop when the server has already ended on its own.)
add_test(NAME windows.wineserver-stop COMMAND sh -c "\"$1\" -k || true" sh ${EIGSPAN_WINESERVER})
foreach(fixture windows.wineserver-start windows.wineserver-stop)
  set_tests_properties(${fixture} PROPERTIES ENVIRONMENT "WINEPREFIX=${EIGSPAN_WINEPREFIX};WINEDEBUG=-all")
endforeach()
set_tests_properties(windows.wineserver-start PROPERTIES FIXTURES_SETUP wineserver)
set_tests_properties(windows.wineserver-stop PROPERTIES FIXTURES_CLEANUP wineserver)
# For the properties of every other test.
set(EIGSPAN_TEST_FIXTURES FIXTURES_REQUIRED wineserver)
