# Helpers shared by every library folder.
#
# orvix_library(NAME [GUI] [ROOMS room...] DEPS ...) builds a static library from every
# .cpp of the folder (not of tests/), or, with ROOMS, of each room (sub-folder) named,
# with the project root on the include path, so headers are included as "base/VObject.h"
# or "media/audio/WaveFileParser.h". A room that has no sources yet is passed over.
# A GUI library has its meta-object code generated and is listed apart (property
# ORVIX_GUI_LIBRARIES), so that the programs without a GUI never link it. PCH names the
# header to precompile in place of cmake/LibraryPch.h.
#
# orvix_tests(NAME [ROOM room] [MAIN lib] [PCH header] LIBS ...) builds one GoogleTest program from the
# folder's tests/*.cpp, or the room's, and registers its cases with CTest. MAIN names a
# library holding the program's main() in place of GoogleTest's (the GUI test main).
#
# Static registrations (classes, debug flags, self-tests) live in object files that
# nothing else references; programs and tests therefore link the libraries whole.

function(orvix_library name)
  cmake_parse_arguments(ARG "GUI" "PCH" "ROOMS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_ROOMS)
    list(TRANSFORM ARG_ROOMS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _dirs)
  endif()
  set(_src)
  set(_hdr)
  foreach(dir ${_dirs})
    file(GLOB _dir_src CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB _dir_hdr CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND _src ${_dir_src})
    list(APPEND _hdr ${_dir_hdr})
  endforeach()
  list(LENGTH _src _count)
  if(ARG_PCH AND _count LESS 2)
    # A header of its own is precompiled only where two or more sources share it.
    set(ARG_PCH "")
    set(_no_pch ON)
  endif()
  if(NOT _src)
    # A library whose first sources have not landed yet still links.
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_src} "// no sources yet\n")
  endif()
  add_library(${name} STATIC ${_src} ${_hdr})
  if(ORVIX_PCH AND NOT _no_pch)
    if(NOT ARG_PCH)
      set(ARG_PCH ${PROJECT_SOURCE_DIR}/cmake/LibraryPch.h)
    endif()
    # The host needs the include folders and definitions of the outside packages only.
    get_property(_ours GLOBAL PROPERTY ORVIX_LIBRARIES)
    get_property(_gui GLOBAL PROPERTY ORVIX_GUI_LIBRARIES)
    set(_outside ${ARG_DEPS})
    list(REMOVE_ITEM _outside ${_ours} ${_gui})
    _orvix_use_pch(${name} ${ARG_PCH} library ${_outside})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Project libraries always travel whole-archive, so that every program that links
  # them, directly or through another library, keeps their registrations.
  get_property(_ours GLOBAL PROPERTY ORVIX_LIBRARIES)
  get_property(_gui GLOBAL PROPERTY ORVIX_GUI_LIBRARIES)
  list(APPEND _ours ${_gui})
  foreach(dep ${ARG_DEPS})
    if(dep IN_LIST _ours)
      target_link_libraries(${name} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_GUI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    set_property(GLOBAL APPEND PROPERTY ORVIX_GUI_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY ORVIX_LIBRARIES ${name})
  endif()
endfunction()

# _orvix_use_pch(TARGET HEADER KIND DEPS...) gives TARGET the precompiled HEADER. With GCC
# each header is precompiled once per kind of target (KIND "library": position-independent
# code; "program": the test programs' own flags) by a small host target of its own, which
# links DEPS for their include folders and definitions, and every library or test program
# naming the same header reuses it: GCC takes a precompiled header only where the options
# that shape the code match, and the definitions a target adds of its own (data folders)
# are ones the standard, GoogleTest and GUI toolkit headers never read. The host takes
# the DEPS of the first target that names the header. Clang shares the hosts' headers the
# same way: it accepts definitions a target adds beyond the header's, and refuses (as an
# error, never silently) a header made with a definition the target lacks or gives another
# value; the sanitizer build makes four precompiled headers in place of sixty-eight.
# Other compilers precompile the header for each target.
function(_orvix_use_pch target header kind)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_precompile_headers(${target} PRIVATE ${header})
    return()
  endif()
  string(MD5 _key "${kind}:${header}")
  string(SUBSTRING ${_key} 0 10 _key)
  set(_host orvix_pch_${kind}_${_key})
  if(NOT TARGET ${_host})
    set(_src ${PROJECT_BINARY_DIR}/pch/${_host}.cpp)
    if(kind STREQUAL "library")
      file(WRITE ${_src} "// Host of a shared precompiled header.\nint orvix_pch_host_${_key}() { return 0; }\n")
      add_library(${_host} STATIC ${_src})
    else()
      file(WRITE ${_src} "// Host of a shared precompiled header.\nint main() { return 0; }\n")
      add_executable(${_host} ${_src})
      target_compile_options(${_host} PRIVATE ${ORVIX_TEST_CXX_FLAGS})
    endif()
    set_target_properties(${_host} PROPERTIES EXCLUDE_FROM_ALL ON)
    target_include_directories(${_host} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_host} PRIVATE ${ARGN})
    target_precompile_headers(${_host} PRIVATE ${header})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_host})
endfunction()

# Link libraries whole into an executable so their static registrations survive.
function(orvix_link_whole target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# Every test runs in a folder of its own: cmake/run-isolated.py makes it, points HOME, the
# XDG folders and TMPDIR at sub-folders of it, runs the test and removes the folder
# (docs/ci.md). orvix_add_test(NAME name COMMAND program [argument...] [WORKING_DIRECTORY
# dir]) is add_test through that launcher (ORVIX_TEST_LAUNCHER, set where the interpreter
# is found; CMake 3.25 has no TEST_LAUNCHER); a program that is a target runs as its file.
function(orvix_add_test)
  cmake_parse_arguments(ARG "" "NAME;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_COMMAND OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: orvix_add_test(NAME name COMMAND program [argument...] [WORKING_DIRECTORY dir])")
  endif()
  list(POP_FRONT ARG_COMMAND _program)
  if(TARGET ${_program})
    set(_program $<TARGET_FILE:${_program}>)
  endif()
  set(_where)
  if(ARG_WORKING_DIRECTORY)
    set(_where WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ORVIX_TEST_LAUNCHER} ${_program} ${ARG_COMMAND} ${_where})
endfunction()

# Test files named *StressTest.cpp go into a second program, NAME_stress, labelled
# "stress"; the thread-sanitizer build builds and runs only those. Each program's cases
# are CTest tests of their own (labels "unit_case" or "stress_case"), for running one case
# or one program's cases apart (`ctest -L case -R ...`); the whole program is the test
# NAME.whole (label "whole"), which is what CI runs.
#
# OPTIMISED marks a program that checks more in the optimised build than under the
# sanitizers (every frame of an oracle where the sanitizer build takes a sample, the
# crash reports that the sanitizers' own signal handlers would take): its whole run is
# also labelled "optimised". With ORVIX_TEST_PROGRAMS=optimised the optimised build builds
# only those test programs by default (CI runs every other one in the sanitizer build).
function(_orvix_test_program name dir files labels libs extra main pch optimised)
  set(_whole_labels whole)
  if(optimised)
    list(APPEND _whole_labels optimised)
  endif()
  if(ORVIX_TEST_PROGRAMS STREQUAL "optimised" AND NOT optimised AND NOT (ORVIX_SANITIZE OR ORVIX_TSAN))
    # Built on request only: its whole run belongs to the sanitizer build.
    add_executable(${name} EXCLUDE_FROM_ALL ${files})
  else()
    add_executable(${name} ${files})
  endif()
  # The program's own settings folder (see the file).
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/TestConfigFolder.cpp)
  orvix_link_whole(${name} ${libs})
  if(main)
    target_link_libraries(${name} PRIVATE ${extra} ${main} GTest::gmock GTest::gtest Threads::Threads)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE ${extra} GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
  # Test code is compiled for speed of building: light optimisation and line tables only
  # (failure messages and sanitizer stacks still name files and lines).
  target_compile_options(${name} PRIVATE ${ORVIX_TEST_CXX_FLAGS})
  list(LENGTH files _count)
  if(ORVIX_PCH AND NOT (pch AND _count LESS 2))
    # GoogleTest and the standard headers every test file includes, parsed once per program.
    if(NOT pch)
      set(pch ${PROJECT_SOURCE_DIR}/cmake/TestPch.h)
    endif()
    _orvix_use_pch(${name} ${pch} program GTest::gmock GTest::gtest Threads::Threads ${main})
  endif()
  target_compile_definitions(${name} PRIVATE ORVIX_TEST_DATA_DIR="${dir}/tests/data"
                                             ORVIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}_case" TIMEOUT 600)
  # The whole program as one process, so faults that cross tests show; every build's CI
  # phase runs these instead of one process per test.
  orvix_add_test(NAME ${name}.whole COMMAND ${name})
  set_tests_properties(${name}.whole PROPERTIES LABELS "${_whole_labels}" TIMEOUT 1800)
endfunction()

function(orvix_tests name)
  cmake_parse_arguments(ARG "OPTIMISED" "ROOM;MAIN;PCH" "LIBS;EXTRA_LIBS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_ROOM)
    set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ROOM})
  endif()
  file(GLOB _all CONFIGURE_DEPENDS ${_dir}/tests/*.cpp)
  set(_unit)
  set(_stress)
  foreach(f ${_all})
    if(f MATCHES "StressTest\\.cpp$")
      list(APPEND _stress ${f})
    else()
      list(APPEND _unit ${f})
    endif()
  endforeach()
  if(_unit AND NOT ORVIX_TSAN)
    _orvix_test_program(${name} ${_dir} "${_unit}" unit "${ARG_LIBS}" "${ARG_EXTRA_LIBS}"
                        "${ARG_MAIN}" "${ARG_PCH}" "${ARG_OPTIMISED}")
  endif()
  if(_stress)
    _orvix_test_program(${name}_stress ${_dir} "${_stress}" stress "${ARG_LIBS}" "${ARG_EXTRA_LIBS}"
                        "${ARG_MAIN}" "${ARG_PCH}" "${ARG_OPTIMISED}")
  endif()
endfunction()

# Tests that start a JACK server or open a JACK client take the lock "jack": JACK keeps
# one metadata database per user in /dev/shm, which every server and client of the user
# opens and every server that ends removes, so two such tests at once can find it half
# made (a bus error inside libdb). Tests that do not exist in this build are passed over.
function(orvix_jack_tests)
  foreach(name ${ARGN})
    if(TEST ${name})
      set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK jack)
    endif()
  endforeach()
endfunction()
