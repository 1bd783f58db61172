# Configures and builds the application for the end-to-end tests (cmake -P, run by the e2e_build_app
# test): SOURCE, BINARY, GENERATOR, BUILD_TYPE and PORT come from tests/e2e/CMakeLists.txt.
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
        -DVARNELODE_SITE_ORIGIN=http://127.0.0.1:${PORT}
        -DVARNELODE_IDP_HOST=localhost
        -DVARNELODE_TESTS=OFF -DVARNELODE_BENCH=OFF -DVARNELODE_FUZZ=OFF
    RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the application for the end-to-end tests failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target varnelode -j 4 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the application for the end-to-end tests failed")
endif()
