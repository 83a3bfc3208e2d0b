# Runs PROGRAM and writes what it prints on standard output to OUTPUT, for
# the build to keep (the reference build's bits, which every build of the
# same-bits probe is compared with).  A program that fails fails the step,
# with what it said, and leaves no OUTPUT.
#   cmake -DPROGRAM=... -DOUTPUT=... -P run_into_file.cmake
execute_process(COMMAND ${PROGRAM} OUTPUT_FILE ${OUTPUT}.incomplete RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.incomplete)
  message(FATAL_ERROR "${PROGRAM} failed (${status}):\n${err}")
endif()
file(RENAME ${OUTPUT}.incomplete ${OUTPUT})
