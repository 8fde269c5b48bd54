# Builds the Debian package (scripts/deb.sh, lintian included), installs it into this machine
# with apt-get and uses what it installed: kvo-tool and kvo --version, a database created,
# filled, checked and exported with /usr/bin/kvo-tool, the Python module imported and read by
# /usr/bin/python3, the pkg-config file, the manual page through man. Then it purges the
# package and checks that nothing of it is left: dpkg lists no file of it, and no file or
# folder that it brought (nor the MIME database's entry its trigger made) is on disk.
# It needs root, dpkg and apt-get, and no kvo package installed already (which it would
# replace); without them it prints why and is skipped.
#   -DSOURCE=source folder  -DWORK=folder  -DVERSION=the project's version
cmake_minimum_required(VERSION 3.25)
set(skip "deb_install skipped:")

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DPKG dpkg)
find_program(APT_GET apt-get)
if(NOT uid STREQUAL "0")
    message("${skip} installing a package needs root")
    return()
elseif(NOT DPKG OR NOT APT_GET)
    message("${skip} dpkg and apt-get are needed")
    return()
endif()
execute_process(COMMAND dpkg-query -W -f=\${db:Status-Abbrev} kvo OUTPUT_VARIABLE state
                ERROR_QUIET)
if(state MATCHES "^.[^n]")
    message("${skip} a kvo package is on this machine already (${state})")
    return()
endif()

set(problems "")
macro(note text)
    string(APPEND problems "${text}\n")
endmacro()
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/use")
run(bash "${SOURCE}/scripts/deb.sh" "${WORK}")
file(GLOB package "${WORK}/kvo_${VERSION}_*.deb")

# What the package brings, and which of it the machine has before.
run(dpkg-deb --fsys-tarfile "${package}" COMMAND tar -t)
string(REGEX MATCHALL "[^\n]+" entries "${out}")
set(paths "")
set(new_paths "")
foreach(entry ${entries})
    string(REGEX REPLACE "^\\./?" "/" path "${entry}")
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    list(APPEND paths "${path}")
    if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        list(APPEND new_paths "${path}")
    endif()
endforeach()
set(mime_entry /usr/share/mime/application/x-kvo-database.xml)
if(EXISTS ${mime_entry})
    note("${mime_entry} is there before the install")
endif()

set(ENV{DEBIAN_FRONTEND} noninteractive)
set(apt ${APT_GET} -y -q -o DPkg::Lock::Timeout=300)
run(${apt} install --no-install-recommends "${package}")

# From here on the package is installed: every check only notes its problem, so that the
# package is purged whatever failed.
execute_process(COMMAND dpkg -L kvo OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
foreach(file /usr/bin/kvo /usr/bin/kvo-tool /usr/share/man/man1/kvo-tool.1.gz
        /usr/share/man/man1/kvo.1.gz /usr/share/bash-completion/completions/kvo-tool
        /usr/share/metainfo/com.fennicklabs.kvo.metainfo.xml /usr/include/kvo/kvo.h
        /usr/share/doc/kvo/copyright)
    if(NOT listed MATCHES "(^|\n)${file}\n")
        note("dpkg -L kvo does not list ${file}")
    endif()
endforeach()

foreach(program kvo-tool kvo)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                            QT_QPA_PLATFORM=xcb /usr/bin/${program} --version
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT (rc EQUAL 0 AND out STREQUAL "${program} ${VERSION}\n"))
        note("/usr/bin/${program} --version printed '${out}' (${rc})")
    endif()
endforeach()

set(db "${WORK}/use/cars.kvo")
set(tool /usr/bin/kvo-tool)
execute_process(COMMAND ${tool} create "${db}" RESULT_VARIABLE rc)
execute_process(COMMAND ${tool} run "${db}" "${SOURCE}/tests/library/cars.script"
                RESULT_VARIABLE rc2 OUTPUT_QUIET)
execute_process(COMMAND ${tool} check "${db}" OUTPUT_VARIABLE checked RESULT_VARIABLE rc3)
if(NOT (rc EQUAL 0 AND rc2 EQUAL 0 AND rc3 EQUAL 0 AND checked STREQUAL "ok\n"))
    note("kvo-tool create/run/check: ${rc} ${rc2} ${rc3} ${checked}")
endif()
execute_process(COMMAND ${tool} export-json "${db}" -o "${WORK}/use/cars.json"
                RESULT_VARIABLE rc)
file(READ "${WORK}/use/cars.json" json LIMIT 1000000)
if(NOT (rc EQUAL 0 AND json MATCHES "\"value\":\"Car\""))
    note("kvo-tool export-json gave ${rc} and no class Car")
endif()

# Debian's python3 finds the module by itself: -I leaves PYTHONPATH, the user's site and the
# current folder out.
execute_process(COMMAND /usr/bin/python3 -I -c
                        "import kvo, sys; db = kvo.open(sys.argv[1], readonly=True); print(kvo.__file__); print(db.class_named('Car').text)"
                        "${db}"
                WORKING_DIRECTORY "${WORK}/use" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT (rc EQUAL 0 AND out MATCHES "^/usr/lib/python3/dist-packages/kvo[^\n]*\nCar\n$"))
    note("/usr/bin/python3 with the module printed '${out}${err}' (${rc})")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH
                        pkg-config --variable=libdir kvo
                OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT (rc EQUAL 0 AND EXISTS "${libdir}/libkvo.so"))
    note("pkg-config gives the libdir '${libdir}' (${rc}), without libkvo.so")
endif()

# man shows the page, where this machine installs manual pages at all (a slim image may not).
find_program(MAN man)
if(MAN AND EXISTS /usr/share/man/man1/kvo-tool.1.gz)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=100 ${MAN} kvo-tool
                    OUTPUT_VARIABLE page RESULT_VARIABLE rc)
    if(NOT (rc EQUAL 0 AND page MATCHES "export-json PATH"))
        note("man kvo-tool does not show the page (${rc})")
    endif()
endif()
if(EXISTS /usr/bin/update-mime-database)
    if(NOT EXISTS ${mime_entry})
        note("the MIME type is not in the MIME database")
    endif()
endif()

run(${apt} purge kvo)
execute_process(COMMAND dpkg -L kvo OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
if(rc EQUAL 0)
    note("dpkg -L kvo still lists files after the purge")
endif()
foreach(path ${new_paths} ${mime_entry})
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        note("${path} is left after the purge")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "${problems}")
endif()
list(LENGTH paths brought)
message("installed, used and purged ${package}: none of its ${brought} paths left")
