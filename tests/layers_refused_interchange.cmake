# The layer check refuses an object model file that includes a file format, and names it; the
# formats may include the object model.
set(root ${WORK}/layers_interchange)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/objmodel/sample.cpp
     "#include \"objmodel/obj.h\"\n#include \"interchange/json_export.h\"\n")
file(WRITE ${root}/interchange/sample.cpp "#include \"objmodel/obj.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(result EQUAL 0)
    message(FATAL_ERROR "the layer check let the object model include a file format")
endif()
if(NOT message MATCHES "objmodel/sample.cpp: #include \"interchange/json_export.h\"")
    message(FATAL_ERROR "the layer check did not name the include:\n${message}")
endif()
if(message MATCHES "interchange/sample.cpp")
    message(FATAL_ERROR "the layer check refused an allowed include:\n${message}")
endif()
