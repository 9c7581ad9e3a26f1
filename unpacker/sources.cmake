# The unpacker's core: the decoder, the CRC and the archive reader.
# The one list of them: this folder's build and the fuzz targets' build
# (fuzz/CMakeLists.txt) both include it.
set(UNPACKER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp)

# The unpacker program's own rooms, beside the core: its build here and the
# test that runs it in process (tests/unpacker) both take this list.
set(UNPACKER_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/unpacker_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpacker_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpacker_work_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpacker_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpacker_archive_file.cpp)
