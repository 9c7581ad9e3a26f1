# Every start of a program of the virtual DOS is a host process start, and
# resolving the C++ library's symbols at each one cost more instructions than
# the rest of the start together: the kit's programs and dosrun carry their
# own copy of it. The sanitizers need the shared one.
function(kit_link_for_quick_start target)
  if(NOT KIT_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# A program of the kit built as a host executable of the virtual DOS: its
# sources, the host platform (which provides main and calls program_main) and
# the libraries it names, written to DIR under the DOS name NAME (with .COM).
function(add_host_dos_program target)
  cmake_parse_arguments(P "" "DIR;NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBRARIES} dos_host_program)
  kit_link_for_quick_start(${target})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${P_DIR}
    OUTPUT_NAME ${P_NAME}
    SUFFIX ".COM")
endfunction()

# Compiles sources as freestanding 16-bit code, the way the real DOS build
# does, so that a use of the standard library, the heap or exceptions in the
# portable layers fails the build at once.
function(add_freestanding_check target)
  add_library(${target} OBJECT ${ARGN})
  target_compile_options(${target} PRIVATE
    -m16 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()
