# The unity build (-DCMAKE_UNITY_BUILD=ON, which scripts/test turns on): CMake compiles the
# sources of each target in batches, one compiler run per batch, so the headers, the
# templates and the inline functions they share are compiled once per batch rather than
# once per source. Two sources of a batch share one translation unit: helpers of the same
# name in their anonymous namespaces collide, and a call may find the other file's
# overload. The sources listed in cmake/unity-separate.txt are compiled on their own.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity-separate.txt _orvix_separate REGEX "^[^#]")
list(TRANSFORM _orvix_separate PREPEND ${PROJECT_SOURCE_DIR}/)

# Source properties belong to the folder that makes the target: every folder of the build.
include(${PROJECT_SOURCE_DIR}/cmake/BuildFolders.cmake)
orvix_build_folders(_orvix_dirs)
set_source_files_properties(${_orvix_separate} DIRECTORY ${_orvix_dirs}
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
