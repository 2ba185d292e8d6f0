# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P Gzip.cmake: FILE compressed as
# Debian wants documentation shipped (gzip -9, no name or time stamp).
execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gzip of ${INPUT} failed: ${rc}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
