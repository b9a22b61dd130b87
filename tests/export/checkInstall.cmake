# Installs the build into a scratch prefix, as a user's `cmake --install build --prefix P`
# does, and checks that the programs and the manual pages land where they are looked for.
# Run with -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DVERSION=<project version>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed: ${status}")
endif()
foreach(path bin/gestrel bin/gestrel-export bin/gestrel-params share/man/man1/gestrel.1
             share/man/man1/gestrel-export.1)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "the install lacks ${path}")
    endif()
endforeach()
foreach(program gestrel gestrel-export)
    execute_process(COMMAND ${PREFIX}/bin/${program} --version OUTPUT_VARIABLE printed
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT printed STREQUAL "${program} ${VERSION}\n")
        message(FATAL_ERROR "${program} --version printed '${printed}' (status ${status})")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
