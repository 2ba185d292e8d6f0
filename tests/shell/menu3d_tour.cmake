# Runs the demonstration on the headless desktop with the 3D-menu tour script
# and checks that it ends normally with its five captures.
#   cmake -DPROGRAM=<duskmere-terrain> -DSCRIPT=<script> -DOUT=<dir> -DRUN_TIMEOUT=<s> -P menu3d_tour.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(ENV{TORVANE_PLATFORM} headless)
set(ENV{TORVANE_SCRIPT} "${SCRIPT}")
set(ENV{TORVANE_DESKTOP} 1024x768x32)
# The directory is quoted: the option parser splits words at minus signs.
execute_process(COMMAND "${PROGRAM}" "-CAPTURE_DIR=\"${OUT}/\""
  RESULT_VARIABLE result ERROR_VARIABLE log OUTPUT_QUIET TIMEOUT ${RUN_TIMEOUT})
file(WRITE "${OUT}/log.txt" "${log}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "exit code ${result}; log in ${OUT}/log.txt")
endif()
foreach(n RANGE 0 4)
  if(NOT EXISTS "${OUT}/Screen000${n}.bmp")
    message(FATAL_ERROR "capture ${n} missing; log in ${OUT}/log.txt")
  endif()
endforeach()
if(EXISTS "${OUT}/Screen0005.bmp")
  message(FATAL_ERROR "more captures than the script asks for")
endif()
string(REGEX MATCHALL "Screen capture successful" captures "${log}")
list(LENGTH captures n)
if(NOT n EQUAL 5 OR log MATCHES "\\*ERROR\\*")
  message(FATAL_ERROR "expected five captures and no error; log in ${OUT}/log.txt")
endif()
