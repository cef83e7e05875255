# Runs the tarqa command once in a fresh folder holding the test containers
# and encode inputs, and checks its exit status, what it printed and the
# files it left.
#   -DTARQA=<binary> [-DEMULATOR=<runner>] -DARGS=<;-list> -DEXPECT_EXIT=<n>
#   -DINPUTS=<folder of containers> -DWORKDIR=<folder made afresh>
#   [-DFOLDERS=<;-list>]        folders to make first
#   [-DFILES=<;-list name=text>] files to make first
#   [-DCOPIES=<;-list from=to>]  copies of containers to make first
#   [-DSTDIN=<file>] [-DSTDOUT=<file>]  standard input and output, in the folder
#   [-DEXPECT_OUT=<;-list of regexes>] [-DEXPECT_ERR=<;-list of regexes>]
#   [-DQUIET=1]                 stderr must be empty
#   [-DALONE=1]                 run a copy of the binary (and the host library)
#                               in a folder without the plug-in module
#   [-DABSENT=<;-list>]         files that must not exist
#   [-DCONTENT=<;-list name=text>]  files and their whole text
#   [-DSIZE=<;-list name=bytes>]    files and their sizes
#   [-DUNCHANGED=<;-list>]      files still equal to the container of that name
#   [-DMATCHES=<;-list a=b>]    file a equal to the test input b
#   [-DSAME=<;-list a=b>]       files a and b of the folder equal
#   [-DTHEN=<;-list>]           a second command, run after the first, which
#                               must exit 0 (its output is not checked)
#   [-DJSON=<;-list key=value>]  stdout is a JSON object with these members
# Every case also checks that no temporary file (".NAME.tarqa-...") is left.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(GLOB containers "${INPUTS}/*.tarqa" "${INPUTS}/*.pcm" "${INPUTS}/*.wav" "${INPUTS}/*.expected")
file(COPY ${containers} DESTINATION "${WORKDIR}")
foreach(folder IN LISTS FOLDERS)
  file(MAKE_DIRECTORY "${WORKDIR}/${folder}")
endforeach()
foreach(item IN LISTS COPIES)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  file(COPY_FILE "${WORKDIR}/${CMAKE_MATCH_1}" "${WORKDIR}/${CMAKE_MATCH_2}")
endforeach()
foreach(item IN LISTS FILES)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  file(WRITE "${WORKDIR}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

if(ALONE)
  get_filename_component(bin_dir "${TARQA}" DIRECTORY)
  get_filename_component(bin_name "${TARQA}" NAME)
  file(GLOB host_library "${bin_dir}/libktr32.so" "${bin_dir}/ktr32.dll")
  file(MAKE_DIRECTORY "${WORKDIR}/alone")
  file(COPY "${TARQA}" ${host_library} DESTINATION "${WORKDIR}/alone")
  set(TARQA "${WORKDIR}/alone/${bin_name}")
  # wine-run finds its prefix beside the program's folder: keep the build's.
  if(NOT DEFINED ENV{TARQA_WINEPREFIX})
    get_filename_component(build_dir "${bin_dir}" DIRECTORY)
    set(ENV{TARQA_WINEPREFIX} "${build_dir}/wine-prefix")
  endif()
endif()

set(redirect "")
if(STDIN)
  list(APPEND redirect INPUT_FILE "${WORKDIR}/${STDIN}")
endif()
if(STDOUT)
  list(APPEND redirect OUTPUT_FILE "${WORKDIR}/${STDOUT}")
else()
  list(APPEND redirect OUTPUT_VARIABLE out)
endif()
execute_process(COMMAND ${EMULATOR} ${TARQA} ${ARGS} ${redirect}
                ERROR_VARIABLE err RESULT_VARIABLE status WORKING_DIRECTORY "${WORKDIR}")

set(failed "")
if(THEN)
  execute_process(COMMAND ${EMULATOR} ${TARQA} ${THEN} OUTPUT_VARIABLE then_out
                  ERROR_VARIABLE then_err RESULT_VARIABLE then_status WORKING_DIRECTORY "${WORKDIR}")
  if(NOT then_status STREQUAL "0")
    string(APPEND failed "then: tarqa ${THEN}: exit status ${then_status}\n${then_err}")
  endif()
endif()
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
if(QUIET AND NOT err STREQUAL "")
  string(APPEND failed "stderr is not empty\n")
endif()
foreach(name IN LISTS ABSENT)
  if(EXISTS "${WORKDIR}/${name}")
    string(APPEND failed "${name} exists\n")
  endif()
endforeach()
foreach(item IN LISTS CONTENT)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  set(text "")
  if(EXISTS "${WORKDIR}/${CMAKE_MATCH_1}")
    file(READ "${WORKDIR}/${CMAKE_MATCH_1}" text)
  endif()
  if(NOT text STREQUAL "${CMAKE_MATCH_2}")
    string(APPEND failed "${CMAKE_MATCH_1} holds '${text}', expected '${CMAKE_MATCH_2}'\n")
  endif()
endforeach()
foreach(item IN LISTS SIZE)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  set(name "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  set(size "none")
  if(EXISTS "${WORKDIR}/${name}")
    file(SIZE "${WORKDIR}/${name}" size)
  endif()
  if(NOT size STREQUAL expected)
    string(APPEND failed "${name} has ${size} bytes, expected ${expected}\n")
  endif()
endforeach()
foreach(name IN LISTS UNCHANGED)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${name}" "${INPUTS}/${name}"
                  RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failed "${name} changed\n")
  endif()
endforeach()
foreach(item IN LISTS MATCHES)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${CMAKE_MATCH_1}"
                  "${INPUTS}/${CMAKE_MATCH_2}" RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failed "${CMAKE_MATCH_1} differs from ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
foreach(item IN LISTS SAME)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${CMAKE_MATCH_1}"
                  "${WORKDIR}/${CMAKE_MATCH_2}" RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failed "${CMAKE_MATCH_1} differs from ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
foreach(item IN LISTS JSON)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${item}")
  string(JSON value ERROR_VARIABLE json_error GET "${out}" ${CMAKE_MATCH_1})
  if(json_error OR NOT value STREQUAL "${CMAKE_MATCH_2}")
    string(APPEND failed "JSON ${CMAKE_MATCH_1} is '${value}' (${json_error}), expected '${CMAKE_MATCH_2}'\n")
  endif()
endforeach()
file(GLOB_RECURSE leftovers "${WORKDIR}/*.tarqa-*")
if(leftovers)
  string(APPEND failed "temporary files left: ${leftovers}\n")
endif()

if(failed)
  message(FATAL_ERROR "tarqa ${ARGS}:\n${failed}--- stdout\n${out}--- stderr\n${err}")
endif()
