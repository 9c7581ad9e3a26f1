# Finds program into the cache variable VARIABLE; when it is not installed,
# stops the configure with a message that says what needs it and which
# Debian package brings it (scripts/deps.sh installs them all).
function(kit_require_program variable program needed_by package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "${needed_by} needs ${program}, which is not installed (Debian's "
                        "package ${package}; scripts/deps.sh installs it)")
  endif()
endfunction()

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

# A portable library of the kit (dos/, runtime/, the unpacker's core), from
# one source list for both builds: the host static library NAME, the same
# sources as a 16-bit freestanding check (NAME_freestanding_check), and the
# real DOS build's archive libNAME.a. LIBRARIES are the host libraries it
# links; the DOS programs name every archive they need themselves.
function(kit_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  if(L_LIBRARIES)
    target_link_libraries(${name} PUBLIC ${L_LIBRARIES})
  endif()
  add_freestanding_check(${name}_freestanding_check ${L_SOURCES})
  dos_add_library(${name} SOURCES ${L_SOURCES})
endfunction()

# A program of the kit from one source list for both builds:
#
#   kit_program(HOST target [DOS target | HOST_ONLY] NAME name
#               [FORMAT COM|EXE] [MAX_BYTES n] [PACKED] HOST_DIR dir
#               SOURCES file... LIBRARIES library...)
#
# HOST: the host executable NAME.COM in HOST_DIR (add_host_dos_program);
# DOS: the real DOS program NAME.FORMAT in build/dos/, on the DOS archives of
# LIBRARIES and the real platform, at most MAX_BYTES, packed as it loads
# with PACKED (an .EXE, see dos_add_program); HOST_ONLY says that the
# program has no DOS build. Either way the sources are also compiled as the
# 16-bit freestanding check HOST_freestanding_check.
function(kit_program)
  cmake_parse_arguments(P "HOST_ONLY;PACKED" "HOST;DOS;NAME;FORMAT;MAX_BYTES;HOST_DIR"
                        "SOURCES;LIBRARIES" ${ARGN})
  if(NOT P_HOST OR NOT P_NAME OR NOT P_HOST_DIR OR NOT P_SOURCES)
    message(FATAL_ERROR "kit_program: HOST, NAME, HOST_DIR and SOURCES are needed")
  endif()
  if((P_HOST_ONLY AND P_DOS) OR (NOT P_HOST_ONLY AND NOT P_DOS))
    message(FATAL_ERROR "kit_program(${P_HOST}): name its DOS target, or say HOST_ONLY")
  endif()
  add_host_dos_program(${P_HOST} DIR ${P_HOST_DIR} NAME ${P_NAME}
    SOURCES ${P_SOURCES} LIBRARIES ${P_LIBRARIES})
  target_compile_options(${P_HOST} PRIVATE -fno-exceptions -fno-rtti)
  add_freestanding_check(${P_HOST}_freestanding_check ${P_SOURCES})
  if(P_DOS)
    set(limit)
    if(P_MAX_BYTES)
      set(limit MAX_BYTES ${P_MAX_BYTES})
    endif()
    if(P_PACKED)
      list(APPEND limit PACKED)
    endif()
    dos_add_program(${P_DOS} NAME ${P_NAME}.${P_FORMAT} FORMAT ${P_FORMAT} ${limit}
      SOURCES ${P_SOURCES}
      LIBRARIES ${P_LIBRARIES} real_platform)
  endif()
endfunction()
