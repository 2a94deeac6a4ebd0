# Compiles every .ucm file of UCM_DIR into CNV_DIR with makeconv.
file(GLOB ucm_files ${UCM_DIR}/*.ucm)
if(NOT ucm_files)
	message(FATAL_ERROR "no .ucm files in ${UCM_DIR}")
endif()
execute_process(COMMAND ${MAKECONV} -d ${CNV_DIR} ${ucm_files} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
	message(FATAL_ERROR "makeconv failed: ${rc}")
endif()
