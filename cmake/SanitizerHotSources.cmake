# The address-sanitizer build compiles at -O0, where a loop over a large table runs some
# ten times slower than at -O1. The sources in cmake/sanitizer-hot.txt hold the loops
# that the tests spend most of their processor time in (the studio model's start-up,
# which every start of the tool and the program runs, and the sample kernels of the
# mixer, the engines and the media readers): the sanitizer build compiles those at -O1.
# The sanitizers check the same in them; only the sources listed lose -O0. A source with
# options of its own is compiled outside the unity batches, and without the precompiled
# header (made at -O0, which clang refuses to mix with -O1).
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sanitizer-hot.txt _orvix_hot REGEX "^[^#]")
list(TRANSFORM _orvix_hot PREPEND ${PROJECT_SOURCE_DIR}/)
include(${PROJECT_SOURCE_DIR}/cmake/BuildFolders.cmake)
orvix_build_folders(_orvix_hot_dirs)
set_source_files_properties(${_orvix_hot} DIRECTORY ${_orvix_hot_dirs}
                            PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
