# The AppStream metainfo file passes `appstreamcli validate` without a warning (no network
# checks), and its first release, the newest, is the project's version.
#   -DAPPSTREAMCLI=appstreamcli  -DFILE=metainfo file  -DVERSION=the project's version
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --pedantic "${FILE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "(^|\n)[EWIP]: ")
    message(FATAL_ERROR "appstreamcli validate (${rc}):\n${out}${err}")
endif()
file(READ "${FILE}" text)
string(REGEX MATCH "<release version=\"([^\"]*)\"" release "${text}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "the newest release is '${CMAKE_MATCH_1}', the project's version ${VERSION}")
endif()
