# Small PE executables with version resources (tests/fixtures/pe), built with
# the mingw-w64 tools on either build host into bin/pe-fixtures, where the
# tests and benchmarks find them beside themselves. They are read, never run.
# plain.exe has no resources; every other one is stub.c with <name>.rc.
function(corvane_pe_fixtures)
  if(TARGET corvane_pe_fixtures)
    return()
  endif()
  find_program(CORVANE_MINGW_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)
  find_program(CORVANE_WINDRES NAMES x86_64-w64-mingw32-windres)
  if(NOT CORVANE_MINGW_CC OR NOT CORVANE_WINDRES)
    message(FATAL_ERROR "The PE test fixtures need the mingw-w64 tools: run scripts/install-deps.sh --test")
  endif()
  set(source_dir ${PROJECT_SOURCE_DIR}/tests/fixtures/pe)
  set(out_dir ${CMAKE_BINARY_DIR}/bin/pe-fixtures)
  set(obj_dir ${CMAKE_BINARY_DIR}/pe-fixtures)
  set(outputs)
  # The icons of iconic_*.exe are written by make_icon.py (python3).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(kind png dib)
    add_custom_command(OUTPUT ${obj_dir}/iconic_${kind}.ico
      COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
      COMMAND Python3::Interpreter ${source_dir}/make_icon.py ${kind} ${obj_dir}/iconic_${kind}.ico
      DEPENDS ${source_dir}/make_icon.py
      VERBATIM)
  endforeach()
  foreach(name plain versioned no_translation german mismatch iconic_png iconic_dib)
    set(objects)
    if(EXISTS ${source_dir}/${name}.rc)
      set(res ${obj_dir}/${name}.res.o)
      set(extra)
      if(name MATCHES "^iconic_")
        set(extra ${obj_dir}/${name}.ico)
      endif()
      add_custom_command(OUTPUT ${res}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
        COMMAND ${CORVANE_WINDRES} -c 65001 -O coff --include-dir ${obj_dir} -i ${source_dir}/${name}.rc -o ${res}
        DEPENDS ${source_dir}/${name}.rc ${extra}
        VERBATIM)
      list(APPEND objects ${res})
    endif()
    add_custom_command(OUTPUT ${out_dir}/${name}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CORVANE_MINGW_CC} -nostdlib -Wl,--entry=fixture_entry -s -O2 -fno-asynchronous-unwind-tables
              -Wl,--no-insert-timestamp
              -o ${out_dir}/${name}.exe ${source_dir}/stub.c ${objects}
      DEPENDS ${source_dir}/stub.c ${objects}
      VERBATIM)
    list(APPEND outputs ${out_dir}/${name}.exe)
  endforeach()
  add_custom_target(corvane_pe_fixtures DEPENDS ${outputs})
endfunction()
