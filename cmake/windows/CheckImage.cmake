# cmake -DOBJDUMP=... -DIMAGE=... -DSUBSYSTEM="Windows GUI" -P CheckImage.cmake: the image's
# subsystem is the one named and it has an entry point.
execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE _headers RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${IMAGE}")
endif()
if(NOT _headers MATCHES "Subsystem[ \t]+[0-9a-f]+[ \t]+\\(${SUBSYSTEM}\\)")
  string(REGEX MATCH "Subsystem[^\n]*" _found "${_headers}")
  message(FATAL_ERROR "${IMAGE}: not a ${SUBSYSTEM} image (${_found})")
endif()
if(_headers MATCHES "AddressOfEntryPoint[ \t]+0+\n")
  message(FATAL_ERROR "${IMAGE}: no entry point")
endif()
