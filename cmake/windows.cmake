# The Windows build: qvmon.dll for the spooler, the installer, and the programs
# of the Wine suite.
#
# qvmon.dll exports exactly DllEntryPoint and InitializePrintMonitor2 under
# those plain names (qvmon.def, stdcall decoration stripped), carries the
# string table as a resource, and depends on system DLLs only.
#
# DllEntryPoint is the DLL's entry point itself (-e): the loader calls it
# directly, with no C runtime start-up code in between. The monitor needs none:
# it has no static constructors and calls the C library for nothing, and
# without the runtime the DLL has no TLS directory, so DisableThreadLibraryCalls
# really turns the thread notifications off. The stage script checks the
# exports, the imports and the absence of dynamic initialisers.

set(QV_WIN_DEFINES UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)
# Programs (the installer, the Wine suite) carry their C and C++ runtimes.
set(QV_WIN_STATIC_LINK -static -static-libgcc -static-libstdc++)

# Every target names the system libraries it uses (mingw's default list would
# quietly add winspool and others to the monitor's imports).
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# windres reads the resource script as UTF-8 (its Chinese texts).
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

add_library(qvmon SHARED ${QV_MONITOR_SOURCES} ${QV_STRINGS_RC}
            ${CMAKE_SOURCE_DIR}/portmonitor/res/qvmon.def)
set_target_properties(qvmon PROPERTIES PREFIX "" OUTPUT_NAME qvmon)
target_include_directories(qvmon PRIVATE ${CMAKE_SOURCE_DIR}/portmonitor)
target_compile_definitions(qvmon PRIVATE ${QV_WIN_DEFINES})
target_compile_options(qvmon PRIVATE -fno-exceptions -fno-rtti)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QV_DLL_ENTRY _DllEntryPoint@12)
else()
  set(QV_DLL_ENTRY DllEntryPoint)
endif()
# --kill-at: export the stdcall functions without their @N suffix;
# --enable-stdcall-fixup: let the plain names of qvmon.def bind to the
# decorated i686 symbols without a warning for each. libgcc's helpers (64-bit
# division on i686, stack probes) are linked in statically.
target_link_options(qvmon PRIVATE -nostartfiles -Wl,-e,${QV_DLL_ENTRY} -static-libgcc
                    -Wl,--kill-at -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
# The spooler's services come from spoolss.dll, the spooler's router, as for
# any monitor loaded by the spooler.
target_link_libraries(qvmon PRIVATE spoolss shell32 user32 kernel32)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/qvmonctl/CMakeLists.txt)
  add_subdirectory(tools/qvmonctl)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
  add_subdirectory(tests/wine)
endif()
