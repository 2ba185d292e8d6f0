# The guide's device-API table against the device layer:
#   cmake -DHEADER=<d3d8.h> -DDEVICE_DIR=<platform/d3d8> -DGUIDE=<docs/sdk.md> -P sdk_device_table.cmake
# - every interface method declared in d3d8.h (as INTERFACE::Method), every
#   render state (D3DRS_) and texture-stage state (D3DTSS_) it defines has a
#   row in the guide, and the guide has no row for anything else;
# - a state whose row says "stored only" for REF, SW and HAL is read by no
#   source of the device layer (everything under DEVICE_DIR but d3d8.h and
#   the test API; the defaults written at creation do not count), and every
#   other state row is read by one.
cmake_minimum_required(VERSION 3.25)

# The lines of a file as a list: semicolons and brackets, which would split
# or join list elements, become other characters first.
function(read_lines file out)
  file(READ ${file} text)
  string(REGEX REPLACE "[][;]" "," text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- What the code declares --------------------------------------------------------
read_lines(${HEADER} lines)
set(declared "")
set(states "")
set(interface "")
foreach(line IN LISTS lines)
  if(line MATCHES "^struct (I[A-Za-z0-9]+)[ :{]")
    set(interface ${CMAKE_MATCH_1})
  elseif(line MATCHES "^},")
    set(interface "")
  elseif(interface AND line MATCHES "^  virtual [^(]* ([A-Za-z0-9]+)\\(")
    list(APPEND declared "${interface}::${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define (D3D(RS|TSS)_[A-Z0-9_]+) ")
    set(state ${CMAKE_MATCH_1})
    if(NOT state MATCHES "_COUNT$")
      list(APPEND declared ${state})
      list(APPEND states ${state})
    endif()
  endif()
endforeach()
list(LENGTH declared n_declared)
if(n_declared LESS 100)
  message(FATAL_ERROR "FAIL: only ${n_declared} names found in ${HEADER}: has its layout changed?")
endif()

# --- What the guide says -------------------------------------------------------------
read_lines(${GUIDE} lines)
list(FILTER lines INCLUDE REGEX "^\\| `(I[A-Za-z0-9]+::[A-Za-z0-9]+|D3D(RS|TSS)_[A-Z0-9_]+)` \\|")
set(rows ${lines})
set(documented "")
set(stored_only "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| `([^`]+)` \\|" _ "${row}")
  set(name ${CMAKE_MATCH_1})
  if(name IN_LIST documented)
    message(SEND_ERROR "FAIL: ${name} has two rows in the guide")
  endif()
  list(APPEND documented ${name})
  if(row MATCHES "^\\| `[^`]+` \\| stored only \\| stored only \\| stored only \\|")
    list(APPEND stored_only ${name})
  endif()
endforeach()

set(missing ${declared})
list(REMOVE_ITEM missing ${documented})
set(extra ${documented})
list(REMOVE_ITEM extra ${declared})
if(missing)
  list(JOIN missing ", " text)
  message(SEND_ERROR "FAIL: the guide's device table lacks ${text}")
endif()
if(extra)
  list(JOIN extra ", " text)
  message(SEND_ERROR "FAIL: the guide's device table has rows for what d3d8.h does not declare: ${text}")
endif()

# --- Which states the pipeline reads ----------------------------------------------------
file(GLOB_RECURSE sources ${DEVICE_DIR}/*.cpp ${DEVICE_DIR}/*.h)
set(pipeline "")
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME)
  file(RELATIVE_PATH path ${DEVICE_DIR} ${source})
  if(name STREQUAL "d3d8.h" OR path MATCHES "test")
    continue()
  endif()
  file(READ ${source} text)
  string(APPEND pipeline "${text}\n")
endforeach()
# A state's default written at device creation ("rs[D3DRS_ZFUNC] = ...") is
# no reading of it.
string(REGEX REPLACE "\\[D3D(RS|TSS)_[A-Z0-9_]+\\] = " "[] = " pipeline "${pipeline}")
foreach(state IN LISTS states)
  if(NOT state IN_LIST documented)
    continue()
  endif()
  string(REGEX MATCH "${state}[^A-Z0-9_]" read "${pipeline}")
  if(state IN_LIST stored_only AND read)
    message(SEND_ERROR "FAIL: the guide says ${state} is stored only, but the pipeline reads it")
  elseif(NOT state IN_LIST stored_only AND NOT read)
    message(SEND_ERROR "FAIL: the guide gives ${state} an effect, but no pipeline source reads it (stored only?)")
  endif()
endforeach()
list(LENGTH documented n_documented)
list(LENGTH stored_only n_stored)
message("PASS: the guide's device table: ${n_documented} rows, ${n_stored} states stored only")
