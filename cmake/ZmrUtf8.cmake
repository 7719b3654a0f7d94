# Windows programs that take their arguments, environment and file names as
# UTF-8, as on Linux, through an embedded manifest (cmake/utf8.manifest).
# Without it they come in the system's code page, and a character outside it
# is lost before the program sees it. Elsewhere nothing to do.
function(zmr_utf8_program)
  if(NOT WIN32)
    return()
  endif()
  set(ZMR_UTF8_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/utf8.manifest)
  set(rc ${PROJECT_BINARY_DIR}/utf8_manifest.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/utf8_manifest.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ZMR_UTF8_MANIFEST})
  foreach(target ${ARGN})
    target_sources(${target} PRIVATE ${rc})
  endforeach()
endfunction()
