# The manual pages of the seven installed commands, built from their scdoc
# sources in docs/man (a light markup: *bold*, _underlined_, sections as
# "# NAME") and compressed as Debian installs them (gzip -9n: no name, no
# time stamp); and the package's documents: its README (the installed
# commands, not the repository's README), the copyright file and the
# changelog, compressed as Debian's policy asks (the changelog always, the
# others above 4 kB, the copyright file never).  Without scdoc (Debian's
# package scdoc) the pages are left out with a message, and the rest builds
# as before.  Each page starts with latin-fallbacks.roff, so that a terminal
# without UTF-8 shows the Japanese messages' characters spelled in Latin
# letters, not as nothing.
find_program(ODE_SCDOC scdoc)
find_program(ODE_GZIP gzip REQUIRED)

set(ODE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ode-exercises)

# A file compressed reproducibly into OUTPUT, rebuilt when SOURCE changes.
function(ode_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ODE_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(ODE_DOC_FILES)
if(ODE_SCDOC)
  foreach(page bvp_solver euler_decay class_demo ode-plot ode-convergence ode-bvp ode-euler)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.scd)
    set(roff ${PROJECT_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${roff}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${ODE_SCDOC} < ${source} > ${roff}.body
      COMMAND cat ${PROJECT_SOURCE_DIR}/docs/man/latin-fallbacks.roff ${roff}.body > ${roff}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/docs/man/latin-fallbacks.roff
      VERBATIM)
    ode_gzip(${roff} ${roff}.gz)
    list(APPEND ODE_DOC_FILES ${roff}.gz)
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "scdoc not found (Debian package scdoc): the manual pages are not built")
endif()

install(FILES packaging/copyright DESTINATION ${ODE_DOC_DIR})
foreach(document changelog README)
  set(source ${PROJECT_SOURCE_DIR}/packaging/${document})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(SIZE ${source} bytes)
  if(document STREQUAL "changelog" OR bytes GREATER 4096)
    ode_gzip(${source} ${PROJECT_BINARY_DIR}/${document}.gz)
    list(APPEND ODE_DOC_FILES ${PROJECT_BINARY_DIR}/${document}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/${document}.gz DESTINATION ${ODE_DOC_DIR})
  else()
    install(FILES ${source} DESTINATION ${ODE_DOC_DIR})
  endif()
endforeach()
add_custom_target(documentation ALL DEPENDS ${ODE_DOC_FILES})
