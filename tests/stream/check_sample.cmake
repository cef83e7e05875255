# The bundled sample is what its generator writes.
#   -DGENERATOR=<tarqa_make_sample> [-DEMULATOR=<runner>] -DSAMPLE=<examples/sample.tarqa> -DOUT=<path>
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAMPLE} ${OUT} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${SAMPLE} is not what ${GENERATOR} writes; regenerate it")
endif()
