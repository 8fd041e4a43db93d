# Runs the layer check on small trees: each include form that breaks the order must fail it, and a
# tree that keeps the order must pass (`cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<dir> -P`).
cmake_minimum_required(VERSION 3.25)

set(readme "| `desktop-common/model/` | records |\n| `desktop-common/state/` | files |\n| `desktop-common/store/` | store |\n")

# Writes a tree holding `file` with `text` (and the headers it may name) and runs the check on it;
# sets `passed`. A case's own second file and text may follow.
function(check_tree name file text)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/README.md" "${readme}")
  file(WRITE "${root}/desktop-common/store/x.h" "#pragma once\n")
  file(WRITE "${root}/desktop-common/model/m.h" "#pragma once\n")
  file(WRITE "${root}/search-engine/a.h" "#pragma once\n")
  file(WRITE "${root}/${file}" "${text}")
  if(ARGC GREATER 3)
    file(WRITE "${root}/${ARGV3}" "${ARGV4}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK} RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(passed TRUE PARENT_SCOPE)
  else()
    set(passed FALSE PARENT_SCOPE)
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
# name | file | text. A model file may include only the top-level files; the store is above it.
set(breaking
  "relative|desktop-common/model/a.h|#include \"../store/x.h\"\n"
  "spaced|desktop-common/model/a.h|#  include \"desktop-common/store/x.h\"\n"
  "indented|desktop-common/model/a.h|  #include \"desktop-common/store/x.h\"\n"
  "angle|desktop-common/model/a.h|#include <desktop-common/store/x.h>\n"
  "beside|desktop-common/model/a.h|#include \"../model/../store/x.h\"\n"
  "other_extension|desktop-common/model/a.cpp|#include \"desktop-common/store/x.h\"\n"
  "engine_circle|search-engine/a.cc|#include \"search-engine/b.h\"\n")
foreach(case IN LISTS breaking)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  set(second "")
  if(name STREQUAL "engine_circle")
    # b.h reaches back to a through a relative include of a's header.
    set(second search-engine/b.h "#include \"a.h\"\n")
  endif()
  check_tree(${name} ${file} "${text}" ${second})
  if(passed)
    list(APPEND failures "${name}: the check passed ${file} holding: ${text}")
  endif()
endforeach()

set(keeping
  "store_uses_model|desktop-common/store/y.cc|#include \"../model/m.h\"\n# include <desktop-common/model/m.h>\n"
  "same_folder|desktop-common/store/y.cpp|#include \"x.h\"\n")
foreach(case IN LISTS keeping)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  check_tree(${name} ${file} "${text}")
  if(NOT passed)
    list(APPEND failures "${name}: the check failed ${file}: ${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
