# The virtual DOS's sources, without program_main.cpp and program_end.cpp.
# The one list of them: this folder's build and the fuzz targets' build
# (fuzz/CMakeLists.txt) both include it.
set(HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/critical_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disk_reset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec_observer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/far_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/full_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_alive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_handover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usage_log.cpp)
