# Keeps the engine's layers honest: each folder of engine/ names the folders
# it may include from, and a build step fails when one of its files includes
# a header of any other folder (an include that runs upward or sideways).
#
#   tarn_layer_includes(<target> ALLOWED <folder>...)
#
# Folders are paths below the repository root such as engine/lib. The check
# runs whenever a source or header of the folder changes.
function(tarn_layer_includes target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "ALLOWED")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layer_includes.stamp)
  list(JOIN ARG_ALLOWED "|" allowed)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DALLOWED=${folder}|${allowed}"
            -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of ${folder}"
    VERBATIM)
  add_custom_target(${target}_layer_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_includes)
endfunction()
