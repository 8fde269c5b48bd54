# The layer check refuses a view file that includes the commands, and names it; the commands
# may include the view.
set(root ${WORK}/layers_view)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/view/sample.cpp "#include \"view/kvo_view.h\"\n#include \"commands/sample.h\"\n")
file(WRITE ${root}/commands/sample.cpp "#include \"view/kvo_view.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(result EQUAL 0)
    message(FATAL_ERROR "the layer check let the view include the commands")
endif()
if(NOT message MATCHES "view/sample.cpp: #include \"commands/sample.h\"")
    message(FATAL_ERROR "the layer check did not name the include:\n${message}")
endif()
if(message MATCHES "commands/sample.cpp")
    message(FATAL_ERROR "the layer check refused an allowed include:\n${message}")
endif()
