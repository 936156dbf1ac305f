# The native build: the monitor over platform/, with tests, tools, benchmarks
# and fuzzers.
if(QV_SANITIZE)
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QV_SANITIZE})
endif()

set(QV_STRINGS_CPP ${CMAKE_BINARY_DIR}/generated/strings_table.cpp)
add_custom_command(
  OUTPUT ${QV_STRINGS_CPP}
  COMMAND ${CMAKE_COMMAND} -DRC=${QV_STRINGS_RC} -DOUT=${QV_STRINGS_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/rc2cpp.cmake
  DEPENDS ${QV_STRINGS_RC} ${CMAKE_SOURCE_DIR}/cmake/rc2cpp.cmake
  COMMENT "String table for the native build")

file(GLOB QV_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
add_library(qvplatform STATIC ${QV_PLATFORM_SOURCES} ${QV_STRINGS_CPP})
target_include_directories(qvplatform PUBLIC ${CMAKE_SOURCE_DIR}/platform)
find_package(Threads REQUIRED)
target_link_libraries(qvplatform PUBLIC Threads::Threads)

# The monitor itself: no exceptions, no RTTI, as in the DLL.
add_library(qvmon_core STATIC ${QV_MONITOR_SOURCES})
target_include_directories(qvmon_core PUBLIC ${CMAKE_SOURCE_DIR}/portmonitor)
target_compile_options(qvmon_core PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(qvmon_core PUBLIC qvplatform)

# qvversion.h for the native tools (cmake/version.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

enable_testing()
add_subdirectory(tools/qvmhand)
add_subdirectory(tests)
add_subdirectory(tools/qvfax)
if(QV_BENCH)
  add_subdirectory(bench)
endif()
if(QV_FUZZ)
  add_subdirectory(tests/fuzz)
endif()
