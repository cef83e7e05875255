# Installs the 32-bit Windows build into a fresh prefix, configures a tiny
# project against it with the same MinGW toolchain and find_package(tarqa),
# builds it (linking the DLL, and the static library), runs both under wine
# and checks that they decode the bundled sample to the bytes the Linux
# build decodes it to (tests/lib/sample_decode.sha256).
#
#   cmake -DBUILD=<i686 build dir> -DSOURCE=<source tree> -DWORK=<scratch dir>
#         -DTOOLCHAIN=<toolchain file> -DWINE_RUN=<scripts/wine-run>
#         -DWINE_PREFIX=<wine prefix> -DOBJDUMP=<objdump> -P check_mingw_consumer.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(installed include/tarqa/tarqa.h bin/libtarqa.dll lib/libtarqa.dll.a lib/libtarqa.a)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# A cross build searches packages under its root path only: the package's
# folder is named directly, as a cross-compiling consumer names it.
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/lib/consumer -B ${WORK}/consumer -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dtarqa_DIR=${prefix}/lib/cmake/tarqa
    -DEXAMPLE=${SOURCE}/examples/decode_raw.c -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
# The DLL goes beside the program, where Windows looks first.
file(COPY ${prefix}/bin/libtarqa.dll DESTINATION ${WORK}/consumer)

file(STRINGS ${SOURCE}/tests/lib/sample_decode.sha256 recorded LIMIT_COUNT 1)
foreach(program decode_raw decode_raw_static)
  run(${WINE_RUN} --prefix=${WINE_PREFIX} ${WORK}/consumer/${program}.exe
      ${SOURCE}/examples/sample.tarqa ${WORK}/${program}.raw)
  file(SHA256 ${WORK}/${program}.raw found)
  if(NOT found STREQUAL recorded)
    message(FATAL_ERROR "${program}.exe decodes the sample to ${found}, not to ${recorded}")
  endif()
endforeach()

# The static consumer loads no libtarqa.dll.
execute_process(COMMAND ${OBJDUMP} -p ${WORK}/consumer/decode_raw_static.exe
                OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR imports MATCHES "libtarqa")
  message(FATAL_ERROR "the static consumer imports libtarqa.dll:\n${imports}")
endif()
