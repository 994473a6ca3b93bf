# Runs `vel-vbs check` over every script the installation ships: the layout scripts (*.bas) and
# the files below VBA/ folders of DATA_DIR. Looked up at test time, so new scripts are checked.
file(GLOB_RECURSE scripts LIST_DIRECTORIES false "${DATA_DIR}/*.bas" "${DATA_DIR}/*.BAS" "${DATA_DIR}/*/VBA/*"
     "${DATA_DIR}/VBA/*")
list(REMOVE_DUPLICATES scripts)
if(NOT scripts)
  message(STATUS "no scripts below ${DATA_DIR}")
  return()
endif()
execute_process(COMMAND "${VEL_VBS}" check ${scripts} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
list(LENGTH scripts count)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scripts that do not compile:\n${output}")
endif()
message(STATUS "${count} scripts compile")
