# The rooms of formats/ whose scanner and grammar are generated at build time from a
# flex scanner and a bison grammar (Debian's flex and bison), never committed:
#   orvix_generated_parser_room(ROOM GRAMMAR SCANNER)
# generates ROOM/GRAMMAR.y and ROOM/SCANNER.l into the build tree, adds them with the
# room's own sources to the formats library, and makes the room's test program.
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.6 REQUIRED)

function(orvix_generated_parser_room room grammar scanner)
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${room})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${room})
  file(MAKE_DIRECTORY ${_out})
  bison_target(${grammar} ${_src}/${grammar}.y ${_out}/${grammar}.cpp
               DEFINES_FILE ${_out}/${grammar}.hpp COMPILE_FLAGS "-Wall -Werror")
  flex_target(${scanner} ${_src}/${scanner}.l ${_out}/${scanner}.cpp)
  add_flex_bison_dependency(${scanner} ${grammar})
  file(GLOB _room_src CONFIGURE_DEPENDS ${_src}/*.cpp)
  file(GLOB _room_hdr CONFIGURE_DEPENDS ${_src}/*.h)
  set(_generated ${BISON_${grammar}_OUTPUTS} ${FLEX_${scanner}_OUTPUTS})
  target_sources(formats PRIVATE ${_room_src} ${_room_hdr} ${_generated})
  target_include_directories(formats PRIVATE ${_out})
  set_source_files_properties(${_generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                              COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter")
  orvix_tests(formats_${room}_tests ROOM ${room}
              LIBS formats video engines mixer timeline media actions runtime base platform)
endfunction()
