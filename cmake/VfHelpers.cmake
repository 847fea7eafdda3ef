# One static library per source folder: every .cpp/.h of the folder belongs to it, except the
# files named after EXCLUDE (an executable's main.cpp).
function(vf_folder_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    # A room made before its first file links as nothing until then.
    if(NOT sources)
        vf_header_library(${name} LIBS ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# A folder of headers only (stand-ins of subsystems still to come): an interface library.
function(vf_header_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
endfunction()

# One GoogleTest executable per test folder, registered with CTest. GUI: the folder's tests need a
# QApplication (offscreen) instead of a QCoreApplication. WEB: as GUI, with the web engine set up
# before the application object (the web previews' tests).
function(vf_folder_tests name)
    cmake_parse_arguments(ARG "GUI;WEB" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    if(ARG_WEB)
        set(main vf_testmain_web)
    elseif(ARG_GUI)
        set(main vf_testmain_gui)
    else()
        set(main vf_testmain)
    endif()
    target_link_libraries(${name} PRIVATE vf_testsupport ${main} ${ARG_LIBS})
    vf_suite_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VF_TEST_TIMEOUT})
endfunction()

# Registers one CTest entry per test suite of a GoogleTest executable (not one per test, as
# gtest_discover_tests does): the tests of a suite share a process, the suites still run in
# parallel. The list is read after each link, so a new test or suite needs no CMake change.
function(vf_suite_tests target)
    cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
    add_custom_command(TARGET ${target} POST_BUILD
        BYPRODUCTS "${base}.cmake"
        COMMAND "${CMAKE_COMMAND}"
                -D "TEST_TARGET=${target}"
                -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
                -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
                -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
                -D "CTEST_FILE=${base}.cmake"
                -D "DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
                -P "${PROJECT_SOURCE_DIR}/cmake/VfSuiteTests.cmake"
        VERBATIM)
    file(WRITE "${base}_include.cmake"
        "if(EXISTS \"${base}.cmake\")\n"
        "  include(\"${base}.cmake\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# The test programs sit one folder deeper in tests/<Folder>/: a helper's copy in tests/libexec/vellfiles
# is at the same relative place as the program's.
function(vf_copy_beside_tests name)
    if(VF_BUILD_TESTS)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/libexec/vellfiles
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/tests/libexec/vellfiles/
            VERBATIM)
    endif()
endfunction()

# A helper program of the program: no Qt, in libexec/vellfiles/ once installed; the build tree
# mirrors that beside the program's folder (src/App -> src/libexec/vellfiles).
function(vf_helper_program name main)
    add_executable(${name} ${main})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -Wl,--as-needed)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/libexec/vellfiles)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vellfiles)
    vf_copy_beside_tests(${name})
endfunction()

# A module a helper program opens at run time, beside it (and beside the test copies).
function(vf_helper_module name source)
    add_library(${name} MODULE ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -Wl,--as-needed -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/libexec/vellfiles)
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vellfiles)
    vf_copy_beside_tests(${name})
endfunction()
