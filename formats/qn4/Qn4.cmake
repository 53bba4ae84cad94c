# The QN4 edit-list room: its scanner and grammar are generated at build time from
# Qn4Scanner.l and Qn4Grammar.y (Debian's flex and bison), never committed.
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.6 REQUIRED)
set(_qn4 ${CMAKE_CURRENT_SOURCE_DIR}/qn4)
set(_qn4_out ${CMAKE_CURRENT_BINARY_DIR}/qn4)
file(MAKE_DIRECTORY ${_qn4_out})
bison_target(Qn4Grammar ${_qn4}/Qn4Grammar.y ${_qn4_out}/Qn4Grammar.cpp
             DEFINES_FILE ${_qn4_out}/Qn4Grammar.hpp COMPILE_FLAGS "-Wall -Werror")
flex_target(Qn4Scanner ${_qn4}/Qn4Scanner.l ${_qn4_out}/Qn4Scanner.cpp)
add_flex_bison_dependency(Qn4Scanner Qn4Grammar)
file(GLOB _qn4_src CONFIGURE_DEPENDS ${_qn4}/*.cpp)
file(GLOB _qn4_hdr CONFIGURE_DEPENDS ${_qn4}/*.h)
set(_qn4_generated ${BISON_Qn4Grammar_OUTPUTS} ${FLEX_Qn4Scanner_OUTPUTS})
target_sources(formats PRIVATE ${_qn4_src} ${_qn4_hdr} ${_qn4_generated})
target_include_directories(formats PRIVATE ${_qn4_out})
set_source_files_properties(${_qn4_generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                            COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter")
orvix_tests(formats_qn4_tests ROOM qn4 LIBS formats video engines mixer timeline media actions runtime base platform)

# QN3, the older kind of list, has a scanner and grammar of its own.
bison_target(Qn3Grammar ${_qn4}/Qn3Grammar.y ${_qn4_out}/Qn3Grammar.cpp
             DEFINES_FILE ${_qn4_out}/Qn3Grammar.hpp COMPILE_FLAGS "-Wall -Werror")
flex_target(Qn3Scanner ${_qn4}/Qn3Scanner.l ${_qn4_out}/Qn3Scanner.cpp)
add_flex_bison_dependency(Qn3Scanner Qn3Grammar)
set(_qn3_generated ${BISON_Qn3Grammar_OUTPUTS} ${FLEX_Qn3Scanner_OUTPUTS})
target_sources(formats PRIVATE ${_qn3_generated})
set_source_files_properties(${_qn3_generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                            COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter")
