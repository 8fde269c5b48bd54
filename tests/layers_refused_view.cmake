# The layer check refuses a view file that includes the commands, and a command that includes
# KvoView's own headers instead of the services, and names them; the commands may include the
# services and the rest of the view.
set(root ${WORK}/layers_view)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/view/sample.cpp "#include \"view/kvo_view.h\"\n#include \"commands/sample.h\"\n")
file(WRITE ${root}/commands/sample.cpp
     "#include \"view/command_services.h\"\n#include \"view/command_ids.h\"\n")
file(WRITE ${root}/commands/reaching.cpp
     "#include \"view/kvo_view.h\"\n#include \"view/view_services.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(result EQUAL 0)
    message(FATAL_ERROR "the layer check let the view include the commands")
endif()
foreach(refused "view/sample.cpp: #include \"commands/sample.h\""
                "commands/reaching.cpp: #include \"view/kvo_view.h\""
                "commands/reaching.cpp: #include \"view/view_services.h\"")
    string(FIND "${message}" "${refused}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the layer check did not name ${refused}:\n${message}")
    endif()
endforeach()
if(message MATCHES "commands/sample.cpp")
    message(FATAL_ERROR "the layer check refused an allowed include:\n${message}")
endif()
