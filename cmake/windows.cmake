# The Windows build: qvmon.dll for the spooler, the installer, and the programs
# of the Wine suite.
#
# qvmon.dll exports exactly DllEntryPoint and InitializePrintMonitor2 under
# those plain names (qvmon.def, stdcall decoration stripped), carries the
# string table as a resource, and depends on system DLLs only: the C and C++
# runtimes, libgcc and the thread library are linked in statically.
#
# The DLL's entry is the C runtime's start-up code, which prepares the
# statically linked runtimes and then calls DllEntryPoint itself (it calls a
# function of that name in the DLL for every notification), followed by
# DllMain (res/dllmain.cpp, Windows build only), which does nothing, so that
# each notification reaches DllEntryPoint once. The runtime gives the DLL a
# TLS directory, so the system keeps sending thread notifications even after
# DisableThreadLibraryCalls; DllEntryPoint answers them with its "Load Lib"
# trace and TRUE.

set(QV_WIN_DEFINES UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)
set(QV_WIN_STATIC_LINK -static -static-libgcc -static-libstdc++)

# Every target names the system libraries it uses (mingw's default list would
# quietly add winspool and others to the monitor's imports).
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# windres reads the resource script as UTF-8 (its Chinese texts).
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

# The version resource of every binary that ships (qv_version_resource).
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

add_library(qvmon SHARED ${QV_MONITOR_SOURCES} ${QV_STRINGS_RC}
            ${CMAKE_SOURCE_DIR}/portmonitor/res/dllmain.cpp
            ${CMAKE_SOURCE_DIR}/portmonitor/res/qvmon.def)
set_target_properties(qvmon PROPERTIES PREFIX "" OUTPUT_NAME qvmon)
target_include_directories(qvmon PRIVATE ${CMAKE_SOURCE_DIR}/portmonitor)
target_compile_definitions(qvmon PRIVATE ${QV_WIN_DEFINES})
target_compile_options(qvmon PRIVATE -fno-exceptions -fno-rtti)
# --kill-at: export the stdcall functions without their @N suffix;
# --enable-stdcall-fixup: let the plain names of qvmon.def bind to the
# decorated i686 symbols without a warning for each.
target_link_options(qvmon PRIVATE ${QV_WIN_STATIC_LINK} -Wl,--kill-at
                    -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
# The spooler's services come from spoolss.dll, the spooler's router, as for
# any monitor loaded by the spooler.
# The hand-off helper is started in the user's session with the user's token
# and environment (wtsapi32, userenv, advapi32).
target_link_libraries(qvmon PRIVATE spoolss shell32 user32 wtsapi32 userenv advapi32 kernel32)
qv_version_resource(qvmon qvmon.dll "Quorvan fax port monitor")

add_subdirectory(portmonitor/ui)
add_subdirectory(tools/qvmhand)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/qvmonctl/CMakeLists.txt)
  add_subdirectory(tools/qvmonctl)
endif()
# The Windows Installer package's custom actions (packaging/).
add_subdirectory(packaging/ca)
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
  add_subdirectory(tests/wine)
endif()
add_subdirectory(bench/wine)
