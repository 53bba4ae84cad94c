# The QN4 edit-list room: its scanner and grammar are generated at build time from
# Qn4Scanner.l and Qn4Grammar.y.
orvix_generated_parser_room(qn4 Qn4Grammar Qn4Scanner)

# QN3, the older kind of list, has a scanner and grammar of its own in the same room.
set(_qn4 ${CMAKE_CURRENT_SOURCE_DIR}/qn4)
set(_qn4_out ${CMAKE_CURRENT_BINARY_DIR}/qn4)
bison_target(Qn3Grammar ${_qn4}/Qn3Grammar.y ${_qn4_out}/Qn3Grammar.cpp
             DEFINES_FILE ${_qn4_out}/Qn3Grammar.hpp COMPILE_FLAGS "-Wall -Werror")
flex_target(Qn3Scanner ${_qn4}/Qn3Scanner.l ${_qn4_out}/Qn3Scanner.cpp)
add_flex_bison_dependency(Qn3Scanner Qn3Grammar)
set(_qn3_generated ${BISON_Qn3Grammar_OUTPUTS} ${FLEX_Qn3Scanner_OUTPUTS})
target_sources(formats PRIVATE ${_qn3_generated})
set_source_files_properties(${_qn3_generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                            COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter")
