# Every native module lives in a folder of its own under src/modules/; a file
# lying directly there is a leftover of the flat layout.
# Usage: cmake -DMODULES_DIR=<folder> -P module_layout.cmake
if(NOT IS_DIRECTORY "${MODULES_DIR}")
  message(FATAL_ERROR "no module folder at '${MODULES_DIR}'")
endif()
file(GLOB flach LIST_DIRECTORIES false RELATIVE "${MODULES_DIR}" "${MODULES_DIR}/*")
file(GLOB alle RELATIVE "${MODULES_DIR}" "${MODULES_DIR}/*")
list(LENGTH alle anzahl)
if(anzahl EQUAL 0)
  message(FATAL_ERROR "'${MODULES_DIR}' holds no module folder")
endif()
if(flach)
  # One unwrapped line per file, so the names can be read and matched.
  list(SORT flach)
  foreach(datei IN LISTS flach)
    message(NOTICE "not in a module's folder: ${datei}")
  endforeach()
  message(FATAL_ERROR "files lie directly in the module folder")
endif()
message(STATUS "${anzahl} module folders, no file directly in ${MODULES_DIR}")
