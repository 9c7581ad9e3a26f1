# The unpacker's core: the decoder, the CRC and the archive reader.
# The one list of them: this folder's build and the fuzz targets' build
# (fuzz/CMakeLists.txt) both include it.
set(UNPACKER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp)
