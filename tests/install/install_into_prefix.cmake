# cmake -DBUILD_DIR=... -DPREFIX=... [-DCOMPONENT=...] -P install_into_prefix.cmake
# A fresh install each time, so that nothing left from an earlier layout can pass for this one.
file(REMOVE_RECURSE "${PREFIX}")
set(component_args)
if(COMPONENT)
  set(component_args --component "${COMPONENT}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${component_args}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
