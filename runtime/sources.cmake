# The script run time's sources.
# The one list of them: this folder's build and the fuzz targets' build
# (fuzz/CMakeLists.txt) both include it.
set(RUNTIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/runtime_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/escape_interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fcb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/destination_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/full_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_moves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer.cpp)
