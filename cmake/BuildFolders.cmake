# orvix_build_folders(OUT): the source root and every folder below it that the build
# added. Source properties belong to the folder that makes the target, so a property
# meant for a source wherever it is compiled is set in each of these.
function(orvix_build_folders out)
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_todo ${PROJECT_SOURCE_DIR})
  while(_todo)
    list(POP_FRONT _todo _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    list(APPEND _todo ${_subdirs})
  endwhile()
  set(${out} ${_dirs} PARENT_SCOPE)
endfunction()
