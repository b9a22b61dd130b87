# Installs the build into a scratch prefix, as a user's `cmake --install build --prefix P`
# does, and checks that every program, its manual page and the workflow land where they
# are looked for, and that nothing else is installed into bin.
# Run with -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DVERSION=<project version>
# -DPROGRAMS=<the programs, comma-separated> -DMANUAL_PENDING=<those without a manual yet>.
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "," ";" MANUAL_PENDING "${MANUAL_PENDING}")
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed: ${status}")
endif()
set(problems "")
foreach(program IN LISTS PROGRAMS)
    if(NOT EXISTS ${PREFIX}/bin/${program})
        string(APPEND problems "the install lacks bin/${program}\n")
        continue()
    endif()
    execute_process(COMMAND ${PREFIX}/bin/${program} --version OUTPUT_VARIABLE printed
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT printed STREQUAL "${program} ${VERSION}\n")
        string(APPEND problems "${program} --version printed '${printed}' (status ${status})\n")
    endif()
    if(NOT EXISTS ${PREFIX}/share/man/man1/${program}.1 AND NOT program IN_LIST MANUAL_PENDING)
        string(APPEND problems "the install lacks the manual page share/man/man1/${program}.1\n")
    endif()
endforeach()
# A program installed but not listed would go without these checks.
file(GLOB installed RELATIVE ${PREFIX}/bin ${PREFIX}/bin/*)
foreach(program IN LISTS installed)
    if(NOT program IN_LIST PROGRAMS)
        string(APPEND problems
               "bin/${program} is installed but not in GESTREL_PROGRAMS (CMakeLists.txt)\n")
    endif()
endforeach()
foreach(path share/gestrel/workflow/Snakefile share/gestrel/workflow/config.yaml
             share/gestrel/known/yeast.meme share/gestrel/known/jaspar-vertebrates.meme
             share/gestrel/known/jaspar-insects.meme)
    if(NOT EXISTS ${PREFIX}/${path})
        string(APPEND problems "the install lacks ${path}\n")
    endif()
endforeach()
# gestrel-compare finds its bundled collections from where it is installed.
if(EXISTS ${PREFIX}/bin/gestrel-compare)
    execute_process(COMMAND ${PREFIX}/bin/gestrel-compare --list-known OUTPUT_VARIABLE listed)
    string(FIND "${listed}" "\t${PREFIX}/share/gestrel/known/yeast.meme\t" found)
    if(found EQUAL -1)
        string(APPEND problems "gestrel-compare --list-known printed '${listed}'\n")
    endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
if(problems)
    message(FATAL_ERROR "${problems}")
endif()
