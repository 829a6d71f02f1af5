# Unit and differential tests, and two consumer projects that prove the
# library is usable through add_subdirectory and, once installed, through
# find_package.

add_executable(node_heap_test node_heap_test.cpp node_heap_differential_test.cpp
                              node_heap_model.h)
target_link_libraries(node_heap_test PRIVATE node_queue::node_queue GTest::gtest_main)
sample_tools_set_warnings(node_heap_test)
gtest_discover_tests(node_heap_test TEST_PREFIX "node_queue." DISCOVERY_MODE PRE_TEST
                     DISCOVERY_TIMEOUT 60 PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

# Shortest paths on grids, the heap against std::priority_queue.
add_executable(node_heap_dijkstra_test node_heap_dijkstra_test.cpp node_heap_grid_search.h)
target_link_libraries(node_heap_dijkstra_test PRIVATE node_queue::node_queue GTest::gtest_main)
sample_tools_set_warnings(node_heap_dijkstra_test)
gtest_discover_tests(node_heap_dijkstra_test TEST_PREFIX "node_queue." DISCOVERY_MODE PRE_TEST
                     DISCOVERY_TIMEOUT 60 PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

# A* on octile maps, the heap against std::priority_queue.
add_executable(node_heap_astar_test node_heap_astar_test.cpp node_heap_grid_search.h)
target_link_libraries(node_heap_astar_test PRIVATE node_queue::node_queue GTest::gtest_main)
sample_tools_set_warnings(node_heap_astar_test)
gtest_discover_tests(node_heap_astar_test TEST_PREFIX "node_queue." DISCOVERY_MODE PRE_TEST
                     DISCOVERY_TIMEOUT 60 PROPERTIES ${SAMPLE_TOOLS_TEST_PROPERTIES})

# The consumer projects configure and build nested trees with this build's
# host tools; a cross build cannot run them, so they are native only.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(node_queue_consumer_options
    "-DCMAKE_BUILD_TYPE=$<CONFIG>"
    "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
    "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}")
set(node_queue_consumer_dir "${CMAKE_CURRENT_BINARY_DIR}/consumers")

# Configures, builds and runs the consumer project consumers/<name>, with
# this build's tools and flags plus `option`.
function(node_queue_add_consumer_test name option)
  add_test(NAME node_queue.consumer.${name}
           COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test
                   "${CMAKE_CURRENT_SOURCE_DIR}/consumers/${name}"
                   "${node_queue_consumer_dir}/${name}"
                   --build-generator "${CMAKE_GENERATOR}"
                   --build-config "$<CONFIG>"
                   --build-options ${node_queue_consumer_options} "${option}"
                   --test-command consumer_app)
endfunction()

# A C++ program that pulls in the whole project with add_subdirectory.
cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH node_queue_project_root)
node_queue_add_consumer_test(add_subdirectory "-DSAMPLE_TOOLS_ROOT=${node_queue_project_root}")

# Install this build's node_queue component into a scratch prefix, then build
# a C program against it with find_package.
set(node_queue_prefix "${node_queue_consumer_dir}/prefix")
add_test(NAME node_queue.install
         COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --config "$<CONFIG>"
                 --component node_queue --prefix "${node_queue_prefix}")
node_queue_add_consumer_test(find_package "-DCMAKE_PREFIX_PATH=${node_queue_prefix}")
set_tests_properties(node_queue.install PROPERTIES FIXTURES_SETUP node_queue_installed)
set_tests_properties(node_queue.consumer.find_package PROPERTIES
                     FIXTURES_REQUIRED node_queue_installed)
set_tests_properties(node_queue.consumer.add_subdirectory node_queue.consumer.find_package
                     PROPERTIES TIMEOUT 300)
