# The project's one version number (project(... VERSION) in CMakeLists.txt)
# in every Windows binary that ships: a VERSIONINFO resource made from
# cmake/version.rc.in for each target. To give a target its resource:
#
#   qv_version_resource(<target> <file name> "<description>")
#
# for example qv_version_resource(qvmon qvmon.dll "Quorvan fax port monitor").
# The resource is generated into the build folder and added to the target's
# sources; nothing else is needed. The version's text, in four parts
# ("1.0.0.0"), is QV_VERSION_TEXT here, and qvversion.h (in the build
# folder's generated/ folder, on the include path of every target that has
# a resource) defines the same as QV_VERSION_TEXT and its parts as
# QV_VERSION_MAJOR, _MINOR, _PATCH and _TWEAK for the code.

foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(QV_VERSION_${part} 0)
  else()
    set(QV_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(QV_VERSION_TEXT "${QV_VERSION_MAJOR}.${QV_VERSION_MINOR}.${QV_VERSION_PATCH}.${QV_VERSION_TWEAK}")
set(QV_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qvversion.h.in ${QV_VERSION_DIR}/qvversion.h @ONLY)

function(qv_version_resource target file_name description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QV_FILE_TYPE VFT_APP)
  else()
    set(QV_FILE_TYPE VFT_DLL)
  endif()
  set(QV_FILE_NAME ${file_name})
  set(QV_FILE_DESCRIPTION ${description})
  set(rc ${QV_VERSION_DIR}/${target}.version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${QV_VERSION_DIR})
endfunction()
