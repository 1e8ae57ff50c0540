# Shared build settings and helpers for every deliverable.

find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZV_CCACHE})
endif()

set(ZV_WARNINGS -Wall -Wextra)

# zv_fast_link(<target>): links <target> with lld where the toolchain has it;
# the many large test and benchmark programs of the sanitizer build link
# several times faster than with the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ZV_HAVE_LLD)
function(zv_fast_link target)
  if(ZV_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# zv_quick_start(<target>): for test and benchmark programs, which start once
# per case. Not position-independent, so the loader has no relocations of
# their own to apply (the sanitizers' data gives them a million).
function(zv_quick_start target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# zv_imported_soname(<var> <imported target>): the shared-library name of an
# imported library, for code that opens it by name instead of linking it.
function(zv_imported_soname var lib)
  get_target_property(configs ${lib} IMPORTED_CONFIGURATIONS)
  set(soname "")
  foreach(c IN LISTS configs ITEMS "")
    if(c STREQUAL "")
      get_target_property(soname ${lib} IMPORTED_SONAME)
    else()
      get_target_property(soname ${lib} IMPORTED_SONAME_${c})
    endif()
    if(soname)
      break()
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "no shared-library name for ${lib}")
  endif()
  set(${var} "${soname}" PARENT_SCOPE)
endfunction()

# zv_image_codecs(<target> <PUBLIC|PRIVATE>): <target> reads and writes
# picture files through Helper/zv_codecs.h, which loads OpenCV's codec
# library on first use. The library is named here, not linked.
function(zv_image_codecs target scope)
  find_package(OpenCV REQUIRED COMPONENTS core imgcodecs)
  zv_imported_soname(soname opencv_imgcodecs)
  target_compile_definitions(${target} ${scope} ZV_IMGCODECS_LIBRARY="${soname}")
  target_include_directories(${target} ${scope} ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(${target} ${scope} opencv_core ${CMAKE_DL_LIBS})
endfunction()

# zv_headers_of(<target> <PUBLIC|PRIVATE> <imported>...): <target> compiles
# with the include folders, definitions and options of each <imported>
# library but does not link it: it opens the library itself, by its shared
# name, when it first needs it.
function(zv_headers_of target scope)
  foreach(dep IN LISTS ARGN)
    foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(v ${dep} INTERFACE_${p})
      if(v)
        if(p STREQUAL "INCLUDE_DIRECTORIES")
          target_include_directories(${target} ${scope} ${v})
        elseif(p STREQUAL "COMPILE_DEFINITIONS")
          target_compile_definitions(${target} ${scope} ${v})
        else()
          target_compile_options(${target} ${scope} ${v})
        endif()
      endif()
    endforeach()
  endforeach()
  target_link_libraries(${target} ${scope} ${CMAKE_DL_LIBS})
endfunction()

# Every library and program records only the libraries it uses: linking a
# whole module set otherwise loads (and relocates) some hundred libraries
# the code never calls, in every process.
add_link_options(LINKER:--as-needed)

if(ZV_SANITIZE AND ZV_TSAN)
  message(FATAL_ERROR "ZV_SANITIZE and ZV_TSAN cannot be combined")
endif()
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The run-time tree: laid out exactly as the program expects it when installed.
set(ZV_STAGE_DIR "${CMAKE_BINARY_DIR}/stage" CACHE PATH "Run-time tree of the build")
file(MAKE_DIRECTORY "${ZV_STAGE_DIR}")

set(ZV_INCLUDE_DIR "${CMAKE_SOURCE_DIR}/lib/include")

# zv_stage_library(<target> <subdir> [RPATH <entry>...])
# Puts a shared library at <stage>/<subdir>, installs it there and gives it
# $ORIGIN-relative run-time search paths (entries relative to its own folder),
# and only those: the staged tree never searches the build folders.
function(zv_stage_library target subdir)
  cmake_parse_arguments(ARG "" "" "RPATH" ${ARGN})
  target_compile_options(${target} PRIVATE ${ZV_WARNINGS})
  target_include_directories(${target} PUBLIC ${ZV_INCLUDE_DIR})
  set(rp "\$ORIGIN")
  foreach(e IN LISTS ARG_RPATH)
    list(APPEND rp "\$ORIGIN/${e}")
  endforeach()
  if(subdir STREQUAL ".")
    set(outdir "${ZV_STAGE_DIR}")
  else()
    set(outdir "${ZV_STAGE_DIR}/${subdir}")
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${outdir}"
    RUNTIME_OUTPUT_DIRECTORY "${outdir}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rp}"
    CXX_VISIBILITY_PRESET default)
  install(TARGETS ${target} LIBRARY DESTINATION "${subdir}" RUNTIME DESTINATION "${subdir}")
endfunction()

# zv_stage_program(<target> [RPATH <entry>...]): the program at the top of the
# tree, with $ORIGIN-relative search paths only.
function(zv_stage_program target)
  cmake_parse_arguments(ARG "" "" "RPATH" ${ARGN})
  target_compile_options(${target} PRIVATE ${ZV_WARNINGS})
  set(rp "\$ORIGIN")
  foreach(e IN LISTS ARG_RPATH)
    list(APPEND rp "\$ORIGIN/${e}")
  endforeach()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${ZV_STAGE_DIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rp}")
  install(TARGETS ${target} RUNTIME DESTINATION ".")
endfunction()

# zv_stage_file(<source> <dest-relative-to-stage>): copies a data file into the
# tree at build time (refreshed when it changes) and installs it there.
function(zv_stage_file src dest)
  get_filename_component(abs "${src}" ABSOLUTE)
  set(out "${ZV_STAGE_DIR}/${dest}")
  get_filename_component(outdir "${out}" DIRECTORY)
  string(MAKE_C_IDENTIFIER "stage_${dest}" tgt)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${out}"
    DEPENDS "${abs}" VERBATIM)
  add_custom_target(${tgt} ALL DEPENDS "${out}")
  get_filename_component(destdir "${dest}" DIRECTORY)
  get_filename_component(destname "${dest}" NAME)
  if(destdir STREQUAL "")
    set(destdir ".")
  endif()
  install(FILES "${abs}" DESTINATION "${destdir}" RENAME "${destname}")
endfunction()
