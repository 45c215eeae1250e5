# Builds the front-end files into the executable. The generated source pulls
# each file in with the assembler's .incbin, which costs nothing at compile time
# whatever the file's size; it also carries each file's digest, so that a
# compiler cache never hands back an object with stale content.

set(CORVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GenerateEmbedded.cmake)

function(corvane_embed_resources target resource_dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${resource_dir}/*")
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_resources.cpp)
  if(WIN32)
    set(section ".section .rdata,\\\"dr\\\"")
  else()
    set(section ".section .rodata")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DRESOURCE_DIR=${resource_dir} -DOUTPUT=${out} "-DSECTION=${section}"
            -P ${CORVANE_EMBED_SCRIPT}
    DEPENDS ${files} ${CORVANE_EMBED_SCRIPT}
    COMMENT "Embedding front-end resources"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PRIVATE corvane_options)
endfunction()
