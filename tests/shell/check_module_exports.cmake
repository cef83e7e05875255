# Checks that the plug-in module's dynamic symbol table defines ZEB_Main and
# nothing else. Run with -DNM=<nm> -DMODULE=<path to tarqawin.uxa>.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${problems}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-fA-F]* +[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "ZEB_Main")
  message(FATAL_ERROR "${MODULE} exports [${names}], expected only ZEB_Main")
endif()
message(STATUS "${MODULE} exports only ZEB_Main")
