# Installs the build into a fresh prefix, then builds and runs the README's two examples
# against what was installed: the C++ one through find_package(Kvo) (shared and static) and
# through pkg-config, each with g++'s default standard, the Python one with the installed
# module. Each runs on a fresh copy of
# the database that cars.script makes and must print what example.expected says.
#   -DBUILD=build folder  -DSOURCE=source folder  -DWORK=folder  -DTOOL=kvo-tool  -DPYTHON=python3
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/consumer")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")
# The installed targets link what they need by name, never by a path of the build machine.
file(GLOB targets "${prefix}/lib/cmake/Kvo/KvoTargets*.cmake")
foreach(file ${targets})
    file(READ "${file}" text)
    if(text MATCHES "[\";]/[^\";]*\\.(so|a)")
        message(FATAL_ERROR "${file} links a library by its path: ${CMAKE_MATCH_0}")
    endif()
endforeach()

# The examples are the README's code blocks after their markers.
file(READ "${SOURCE}/README.md" readme)
foreach(kind cpp python)
    string(REGEX MATCH "<!-- example: ${kind} -->\n```${kind}\n([^`]*)```" found "${readme}")
    if(NOT found)
        message(FATAL_ERROR "README.md has no ${kind} example after <!-- example: ${kind} -->")
    endif()
    set(example_${kind} "${CMAKE_MATCH_1}")
endforeach()
file(WRITE "${WORK}/consumer/example.cpp" "${example_cpp}")
file(WRITE "${WORK}/example.py" "${example_python}")
file(COPY "${SOURCE}/tests/library/consumer/CMakeLists.txt" DESTINATION "${WORK}/consumer")
file(READ "${SOURCE}/tests/library/example.expected" expected)

set(runs 0)
function(check_run)
    math(EXPR n "${runs} + 1")
    set(runs ${n} PARENT_SCOPE)
    set(db "${WORK}/cars-${n}.kvo")
    run("${TOOL}" run "${db}" "${SOURCE}/tests/library/cars.script")
    run(${ARGN} "${db}")
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "${ARGN} printed:\n${out}\ninstead of:\n${expected}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S "${WORK}/consumer" -B "${WORK}/consumer/build" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK}/consumer/build")
check_run("${WORK}/consumer/build/example")
check_run("${WORK}/consumer/build/example_static")

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(pkg-config --cflags --libs kvo)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
# The compiler's default standard: the flags give the one the header needs.
run(g++ "${WORK}/consumer/example.cpp" -o "${WORK}/example_pc" ${flags}
    "-Wl,-rpath,${prefix}/lib")
check_run("${WORK}/example_pc")

set(ENV{PYTHONPATH} "${prefix}/lib/python3/dist-packages")
check_run("${PYTHON}" "${WORK}/example.py")
