# Run by `cmake --install` (and CPack): the man pages and examples name the
# programs and files where this install puts them, so they are made now,
# for the prefix the install is given (`--prefix P`), not the one configured.
# Set by install.cmake: brixo_src, brixo_stage, brixo_gzip, brixo_version and
# the install directories brixo_{bin,games,data,doc,man}dir.

function(brixo_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

brixo_full(bindir "${brixo_bindir}")
brixo_full(gamesdir "${brixo_gamesdir}")
brixo_full(CMAKE_INSTALL_FULL_DATADIR "${brixo_datadir}")
brixo_full(CMAKE_INSTALL_FULL_DOCDIR "${brixo_docdir}")
brixo_full(mandir "${brixo_mandir}")
set(BRIXO_PROGRAM "${gamesdir}/brixo")
set(BRIXO_SYSOP_PROGRAM "${bindir}/brixo-sysop")
set(PROJECT_VERSION "${brixo_version}")

file(REMOVE_RECURSE "${brixo_stage}")
foreach(page brixo.6 brixo-sysop.8)
  configure_file("${brixo_src}/man/${page}.in" "${brixo_stage}/man/${page}" @ONLY)
  execute_process(COMMAND "${brixo_gzip}" -9nc "${brixo_stage}/man/${page}"
                  OUTPUT_FILE "${brixo_stage}/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(INSTALL "${brixo_stage}/brixo.6.gz" DESTINATION "${mandir}/man6")
file(INSTALL "${brixo_stage}/brixo-sysop.8.gz" DESTINATION "${mandir}/man8")

# The scripts among the examples are not executable until the sysop copies
# one into place.
file(GLOB examples "${brixo_src}/packaging/examples/*")
foreach(example ${examples})
  get_filename_component(name "${example}" NAME)
  configure_file("${example}" "${brixo_stage}/examples/${name}" @ONLY)
endforeach()
file(INSTALL "${brixo_stage}/examples/" DESTINATION "${CMAKE_INSTALL_FULL_DOCDIR}/examples"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
