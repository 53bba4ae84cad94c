# The AES31 decision-list room: its scanner and grammar are generated at build time from
# AdlScanner.l and AdlGrammar.y (Debian's flex and bison), never committed.
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.6 REQUIRED)
set(_adl ${CMAKE_CURRENT_SOURCE_DIR}/adl)
set(_adl_out ${CMAKE_CURRENT_BINARY_DIR}/adl)
file(MAKE_DIRECTORY ${_adl_out})
bison_target(AdlGrammar ${_adl}/AdlGrammar.y ${_adl_out}/AdlGrammar.cpp
             DEFINES_FILE ${_adl_out}/AdlGrammar.hpp COMPILE_FLAGS "-Wall -Werror")
flex_target(AdlScanner ${_adl}/AdlScanner.l ${_adl_out}/AdlScanner.cpp)
add_flex_bison_dependency(AdlScanner AdlGrammar)
file(GLOB _adl_src CONFIGURE_DEPENDS ${_adl}/*.cpp)
file(GLOB _adl_hdr CONFIGURE_DEPENDS ${_adl}/*.h)
set(_adl_generated ${BISON_AdlGrammar_OUTPUTS} ${FLEX_AdlScanner_OUTPUTS})
target_sources(formats PRIVATE ${_adl_src} ${_adl_hdr} ${_adl_generated})
target_include_directories(formats PRIVATE ${_adl_out})
set_source_files_properties(${_adl_generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                            COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter")
orvix_tests(formats_adl_tests ROOM adl LIBS formats video engines mixer timeline media actions runtime base platform)
