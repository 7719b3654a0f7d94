# What a Windows build ships (zmrlib.dll, the device DLLs, the programs) is
# stripped; its debug information stays beside it in NAME.debug, which a
# debugger finds through the debug link. Elsewhere nothing changes: Linux
# packaging strips and splits on its own.
function(zmr_ship_stripped)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "zmr_ship_stripped needs objcopy (CMAKE_OBJCOPY)")
  endif()
  foreach(target ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endforeach()
endfunction()
