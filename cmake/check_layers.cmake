# Refuses an include that reaches up a layer. Run as cmake -DROOT=<source folder> -P this file.
# Each folder may include its own headers and those of the layers below it: storage/, then
# objmodel/, then interchange/ (the file formats), then view/, then commands/; above them
# headless/, tools/ (whose kvo-tool run uses headless/), shell/ and library/. Only shell/ may
# include Qt. The commands reach the view through view/command_services.h alone: KvoView's own
# headers are refused to them. The library's public header (include/kvo/) includes nothing of the project, and
# the Python module (python/) only that header. The message names every file and include that
# breaks the rule.
set(layer_storage storage)
set(layer_objmodel storage objmodel)
set(layer_interchange storage objmodel interchange)
set(layer_view storage objmodel interchange view)
set(layer_commands storage objmodel interchange view commands)
set(layer_headless storage objmodel interchange view commands headless)
set(layer_tools storage objmodel interchange view commands headless tools)
set(layer_shell storage objmodel interchange view commands shell)
set(layer_library storage objmodel interchange view commands library)
set(layer_include "")
set(layer_python "")
set(view_private "view/kvo_view.h" "view/view_services.h")
set(view_private_refused commands)
set(project_folders storage objmodel interchange view commands headless tools shell library python
    tests bench)

set(faults "")
foreach(layer storage objmodel interchange view commands headless tools shell library include
              python)
    file(GLOB_RECURSE sources ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h)
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^#include ")
        foreach(line ${includes})
            set(bad FALSE)
            if(line MATCHES "^#include \"([a-z_]+)/")
                list(FIND project_folders ${CMAKE_MATCH_1} is_project)
                list(FIND layer_${layer} ${CMAKE_MATCH_1} allowed)
                if(is_project GREATER -1 AND allowed EQUAL -1)
                    set(bad TRUE)
                endif()
            elseif(line MATCHES "^#include <Q" AND NOT layer STREQUAL "shell")
                set(bad TRUE)
            endif()
            if(line MATCHES "^#include \"(view/[a-z_]+\\.h)\"")
                list(FIND view_private ${CMAKE_MATCH_1} is_private)
                list(FIND view_private_refused ${layer} refused)
                if(is_private GREATER -1 AND refused GREATER -1)
                    set(bad TRUE)
                endif()
            endif()
            if(bad)
                file(RELATIVE_PATH name ${ROOT} ${source})
                string(APPEND faults "\n  ${name}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes that reach up a layer:${faults}")
endif()
