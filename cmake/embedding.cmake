# korvel_embed(<target> <namespace> <file>...): a static library <target> holding the bytes of the
# files (paths relative to the calling folder), reached through file() and files() of <namespace> in
# the generated header <folder>/embedded.h, where <folder> is the calling folder's name. The bytes
# are written into a generated source by embed.cmake whenever a file changes.
function(korvel_embed target namespace)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(generated_dir ${CMAKE_BINARY_DIR}/generated/${folder})
  set(paths "")
  foreach(f IN LISTS ARGN)
    list(APPEND paths ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${generated_dir}/embedded.cpp ${generated_dir}/embedded.h
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
      -DOUT_DIR=${generated_dir}
      "-DFILES=${ARGN}"
      -DNAMESPACE=${namespace}
      -DFOLDER=${folder}
      -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${paths} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${folder}/"
    VERBATIM)
  add_library(${target} STATIC ${generated_dir}/embedded.cpp ${generated_dir}/embedded.h)
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
