# Programs of the kit built as genuine real-mode DOS programs: g++ -m16 for a
# 386 or later, linked with ld to a flat .COM or a small .EXE by the linker
# scripts of platform/real. The commands are custom ones, since CMake's own
# target flags are the host's and must not mix in.
#
#   dos_add_library(NAME SOURCES file...)
#       an archive build/dos/obj/libNAME.a of the sources
#   dos_add_program(TARGET NAME file FORMAT COM|EXE SOURCES file...
#                   LIBRARIES name... [MAX_BYTES n] [PACKED])
#       build/dos/NAME, its size printed at build time; the build fails when
#       the file passes MAX_BYTES. PACKED (an .EXE only): the program packed
#       behind the 8086 code that unpacks it as it loads (tools/exepack).
#
# The programs of the kit are built by kit_program (cmake/KitPrograms.cmake),
# which gives one source list to this build and to the host's. Included
# once, by the top-level CMakeLists.txt after KitPrograms.cmake (whose
# kit_require_program it uses). A tool this build needs that is
# missing, or a source that is not there, stops the configure with a
# message: nothing is left out quietly.
#
# Run as a script (cmake -DDOS_SIZE_FILE=... -DDOS_SIZE_LIMIT=... -P this),
# it prints a program's size and fails above the limit.

if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE "${DOS_SIZE_FILE}" bytes)
  get_filename_component(name "${DOS_SIZE_FILE}" NAME)
  if(DOS_SIZE_LIMIT)
    message(STATUS "DOS program ${name}: ${bytes} bytes (limit ${DOS_SIZE_LIMIT})")
    if(bytes GREATER DOS_SIZE_LIMIT)
      file(REMOVE "${DOS_SIZE_FILE}")  # so that the next build tries again
      message(FATAL_ERROR "${name} is ${bytes} bytes, above its limit of ${DOS_SIZE_LIMIT}")
    endif()
  else()
    message(STATUS "DOS program ${name}: ${bytes} bytes")
  endif()
  return()
endif()

include_guard(GLOBAL)

# The tools of the DOS build: Debian's g++ and binutils.
kit_require_program(DOS_CXX g++ "The real DOS build" g++)
kit_require_program(DOS_LD ld "The real DOS build" binutils)
kit_require_program(DOS_OBJCOPY objcopy "The real DOS build" binutils)
kit_require_program(DOS_AR ar "The real DOS build" binutils)
execute_process(
  COMMAND ${DOS_CXX} -m16 -march=i386 -ffreestanding -fsyntax-only -x c++ -
  INPUT_FILE /dev/null
  RESULT_VARIABLE DOS_CXX_PROBE
  ERROR_VARIABLE DOS_CXX_PROBE_ERRORS)
if(NOT DOS_CXX_PROBE EQUAL 0)
  message(FATAL_ERROR "${DOS_CXX} cannot compile the 16-bit code of the real DOS build "
                      "(-m16): ${DOS_CXX_PROBE_ERRORS}")
endif()

# The kit's source tree: the folder above this file.
get_filename_component(DOS_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_OBJECT_DIR ${CMAKE_BINARY_DIR}/dos/obj)
set(DOS_PLATFORM_DIR ${DOS_SOURCE_ROOT}/platform/real)
set(DOS_CXX_FLAGS
  # -Oz: the install disk carries the unpacker three times, and it has to
  # leave room on the floppies; it is no slower than -Os here.
  -std=c++20 -m16 -march=i386 -Oz
  # A frame pointer is kept otherwise; without it a loop has one register
  # more, of the seven a 386 has (the unpacker's decoder runs a third faster).
  # Arguments in registers make every call shorter; all the kit's DOS code,
  # memcpy and memset included, is built with the same convention.
  -fomit-frame-pointer -mregparm=3 -malign-data=abi
  -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector
  # 4-byte stack alignment: the default 16 wastes the small DOS stack.
  -mpreferred-stack-boundary=2
  # Each function and datum in its own section, so that the linker keeps only
  # what a program reaches.
  -ffunction-sections -fdata-sections
  -fstack-usage
  -Wall -Wextra
  -I${DOS_SOURCE_ROOT})
# INSTALL.COM and TUTORKIT.COM stay well below the 64 KiB a .COM may have.
set(DOS_COM_LIMIT 61440)
set(DOS_LINK_FLAGS -m elf_i386 --gc-sections -z noexecstack --no-warn-rwx-segments)
set(DOS_SIZE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
file(MAKE_DIRECTORY ${DOS_OUTPUT_DIR} ${DOS_OBJECT_DIR})

# Compiles each source to build/dos/obj/<path in the tree>.o; gives the list.
function(dos_compile out_objects)
  set(objects)
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "The real DOS build has no source ${source}")
    endif()
    file(RELATIVE_PATH relative ${DOS_SOURCE_ROOT} ${source})
    set(object ${DOS_OBJECT_DIR}/${relative}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${DOS_CXX} ${DOS_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out_objects} ${objects} PARENT_SCOPE)
endfunction()

function(dos_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
  dos_compile(objects ${L_SOURCES})
  set(archive ${DOS_OBJECT_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJECT_DIR}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${DOS_AR} rcs ${archive} ${objects}
    DEPENDS ${objects}
    COMMENT "DOS: archiving lib${name}.a"
    VERBATIM)
  add_custom_target(dos_lib_${name} ALL DEPENDS ${archive})
endfunction()

# The depacker at the front of a packed .EXE, as the bytes it loads as.
set(DOS_DEPACKER ${DOS_OBJECT_DIR}/exe_depacker.bin)
add_custom_command(OUTPUT ${DOS_DEPACKER}
  COMMAND ${DOS_CXX} -m16 -march=i386 -c ${DOS_PLATFORM_DIR}/exe_depacker.S
          -o ${DOS_OBJECT_DIR}/exe_depacker.o
  COMMAND ${DOS_LD} -m elf_i386 -Ttext=0 -e _start -o ${DOS_OBJECT_DIR}/exe_depacker.elf
          ${DOS_OBJECT_DIR}/exe_depacker.o
  COMMAND ${DOS_OBJCOPY} -O binary -j .text ${DOS_OBJECT_DIR}/exe_depacker.elf ${DOS_DEPACKER}
  DEPENDS ${DOS_PLATFORM_DIR}/exe_depacker.S
  COMMENT "DOS: assembling the depacker of packed programs"
  VERBATIM)
add_custom_target(dos_depacker DEPENDS ${DOS_DEPACKER})

function(dos_add_program target)
  cmake_parse_arguments(P "PACKED" "NAME;FORMAT;MAX_BYTES" "SOURCES;LIBRARIES" ${ARGN})
  if(P_FORMAT STREQUAL "COM")
    set(script ${DOS_PLATFORM_DIR}/com.ld)
  elseif(P_FORMAT STREQUAL "EXE")
    set(script ${DOS_PLATFORM_DIR}/exe.ld)
  else()
    message(FATAL_ERROR "dos_add_program(${target}): FORMAT must be COM or EXE")
  endif()
  if(P_PACKED AND NOT P_FORMAT STREQUAL "EXE")
    message(FATAL_ERROR "dos_add_program(${target}): only an .EXE is packed")
  endif()
  dos_compile(objects ${P_SOURCES})

  # The start-up code is linked by name: nothing refers to it.
  set(crt0 ${DOS_OBJECT_DIR}/${target}/crt0.o)
  add_custom_command(OUTPUT ${crt0}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJECT_DIR}/${target}
    COMMAND ${DOS_CXX} -m16 -march=i386 -c ${DOS_PLATFORM_DIR}/crt0.S -o ${crt0}
    DEPENDS ${DOS_PLATFORM_DIR}/crt0.S
    COMMENT "DOS: assembling the start-up code of ${P_NAME}"
    VERBATIM)

  set(archives)
  set(library_targets)
  foreach(library ${P_LIBRARIES})
    list(APPEND archives ${DOS_OBJECT_DIR}/lib${library}.a)
    list(APPEND library_targets dos_lib_${library})
  endforeach()

  set(elf ${DOS_OBJECT_DIR}/${target}/${P_NAME}.elf)
  set(output ${DOS_OUTPUT_DIR}/${P_NAME})
  set(limit_args)
  if(P_MAX_BYTES)
    set(limit_args -DDOS_SIZE_LIMIT=${P_MAX_BYTES})
  endif()
  if(P_PACKED)
    # Linked to build/dos/obj/TARGET/NAME, then packed to build/dos/NAME.
    set(linked ${DOS_OBJECT_DIR}/${target}/${P_NAME})
    set(pack_command COMMAND $<TARGET_FILE:exepack> ${DOS_DEPACKER} ${linked} ${output})
    set(pack_depends exepack ${DOS_DEPACKER})
    list(APPEND library_targets dos_depacker)
  else()
    set(linked ${output})
    set(pack_command)
    set(pack_depends)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OUTPUT_DIR}
    COMMAND ${DOS_LD} ${DOS_LINK_FLAGS} -T ${script} -Map ${elf}.map -o ${elf}
            ${crt0} ${objects} --start-group ${archives} --end-group
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${linked}
    ${pack_command}
    COMMAND ${CMAKE_COMMAND} -DDOS_SIZE_FILE=${output} ${limit_args} -P ${DOS_SIZE_SCRIPT}
    DEPENDS ${crt0} ${objects} ${archives} ${script} ${pack_depends}
    COMMENT "DOS: linking ${P_NAME}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  if(library_targets)
    add_dependencies(${target} ${library_targets})
  endif()
endfunction()
