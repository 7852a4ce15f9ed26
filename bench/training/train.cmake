# Runs the training program. Counts left from an earlier run are removed
# first: the program adds to any it finds, and those of a changed source no
# longer match it.
file(GLOB_RECURSE old "${COUNTS}/*.gcda")
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND ${TRAINER} ${NOTES} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The profile training program failed (${failed}).")
endif()
file(GLOB_RECURSE counts "${COUNTS}/*.gcda")
if(NOT counts)
  message(FATAL_ERROR "The profile training program wrote no counts.")
endif()
file(TOUCH "${STAMP}")
