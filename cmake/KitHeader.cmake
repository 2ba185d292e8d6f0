# One header of the kit as an application includes it:
#   cmake -DINPUT=<tree header> -DOUTPUT=<file> -DHEADERS=<kit headers, comma-separated> -P KitHeader.cmake
# Each include of another kit header, written in the tree by its path from
# the repository root ("platform/d3d8/d3d8.h"), becomes <torvane/d3d8.h>.
# An include of any other header of the tree is an error: the installed
# header would name a file that is not installed.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" HEADERS "${HEADERS}")
file(READ ${INPUT} text)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(directive ${includes})
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" path "${directive}")
  if(NOT path IN_LIST HEADERS)
    message(FATAL_ERROR "${INPUT} includes ${path}, which is not a header of the kit (cmake/Kit.cmake)")
  endif()
  get_filename_component(name ${path} NAME)
  string(REPLACE "${directive}" "#include <torvane/${name}>" text "${text}")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
