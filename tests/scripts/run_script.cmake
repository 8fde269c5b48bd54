# Runs one user script through `kvo-tool run` on a fresh database and compares what it prints
# with the expected text, every step followed by the check that the tree shows what filling it
# afresh would (a "stale:" line names each item that differs). The database path is printed as
# DB, and its folder, where the choosers propose files, as DIR. Afterwards the database must
# pass `kvo-tool check` with nothing to repair: no tree handle, no stale count or order mark.
#   -DTOOL=kvo-tool  -DSCRIPT=x.script  -DEXPECTED=x.expected  -DWORK=folder
get_filename_component(name "${SCRIPT}" NAME_WE)
set(folder "${WORK}/${name}")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
# The files a script reads (NAME.files/) are in the folder it runs in.
get_filename_component(scripts "${SCRIPT}" DIRECTORY)
if(IS_DIRECTORY "${scripts}/${name}.files")
    file(GLOB inputs "${scripts}/${name}.files/*")
    file(COPY ${inputs} DESTINATION "${folder}")
endif()
set(db "${folder}/test.kvo")

execute_process(COMMAND "${TOOL}" run "${db}" "${SCRIPT}" --check-view
                WORKING_DIRECTORY "${folder}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "${db}" "DB" out "${out}")
string(REPLACE "${db}" "DB" err "${err}")
string(REPLACE "${folder}" "DIR" out "${out}")
string(REPLACE "${folder}" "DIR" err "${err}")
set(seen "${out}")
if(NOT err STREQUAL "")
    string(APPEND seen "stderr: ${err}")
endif()
if(NOT rc EQUAL 0)
    string(APPEND seen "exit ${rc}\n")
endif()

file(READ "${EXPECTED}" expected)
if(NOT seen STREQUAL expected)
    file(WRITE "${folder}/actual.txt" "${seen}")
    execute_process(COMMAND diff -u "${EXPECTED}" "${folder}/actual.txt" OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n${diff}")
endif()

if(EXISTS "${db}")
    execute_process(COMMAND "${TOOL}" check "${db}" OUTPUT_VARIABLE check RESULT_VARIABLE checkRc)
    if(NOT checkRc EQUAL 0)
        message(FATAL_ERROR "the database left behind fails check:\n${check}")
    endif()
    # A session that ended cleanly leaves nothing that opening would have to repair.
    if(NOT check STREQUAL "ok\n")
        message(FATAL_ERROR "the database left behind needs repairs:\n${check}")
    endif()
endif()
