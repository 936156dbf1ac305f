# The Windows build: qvmon.dll for the spooler, and the programs of the Wine
# suite.
add_library(qvmon SHARED ${QV_MONITOR_SOURCES} ${QV_STRINGS_RC}
            ${CMAKE_SOURCE_DIR}/portmonitor/res/qvmon.def)
set_target_properties(qvmon PROPERTIES PREFIX "" OUTPUT_NAME qvmon)
target_include_directories(qvmon PRIVATE ${CMAKE_SOURCE_DIR}/portmonitor)
target_compile_definitions(qvmon PRIVATE UNICODE _UNICODE _WIN32_WINNT=0x0601)
target_compile_options(qvmon PRIVATE -fno-exceptions -fno-rtti)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
target_link_options(qvmon PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
target_link_libraries(qvmon PRIVATE spoolss winspool shell32 user32 kernel32)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
  add_subdirectory(tests/wine)
endif()
