# Runs the tarqa command once and checks its exit status and output.
#   -DTARQA=<binary> [-DEMULATOR=<runner>] -DARGS=<;-list>
#   -DEXPECT_EXIT=<n> [-DEXPECT_OUT=<;-list of regexes>] [-DEXPECT_ERR=<;-list of regexes>]
execute_process(COMMAND ${EMULATOR} ${TARQA} ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(failed "")
if(NOT status STREQUAL "${EXPECT_EXIT}")
  string(APPEND failed "exit status ${status}, expected ${EXPECT_EXIT}\n")
endif()
foreach(pattern IN LISTS EXPECT_OUT)
  if(NOT out MATCHES "${pattern}")
    string(APPEND failed "stdout lacks /${pattern}/\n")
  endif()
endforeach()
foreach(pattern IN LISTS EXPECT_ERR)
  if(NOT err MATCHES "${pattern}")
    string(APPEND failed "stderr lacks /${pattern}/\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "tarqa ${ARGS}:\n${failed}--- stdout\n${out}--- stderr\n${err}")
endif()
