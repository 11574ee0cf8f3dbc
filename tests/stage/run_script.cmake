# Runs one UI script through the app with a fresh data folder, so that no earlier run's
# preferences or songs leak into it.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${BAILOTEO} script ${SCRIPT} --data-dir ${DATA} --lang es -q RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${DATA})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "script ${SCRIPT} failed (${rc})")
endif()
