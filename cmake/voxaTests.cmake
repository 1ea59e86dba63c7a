# Tests: every tests/<library>/*_test.cpp is its own program, labelled by its folder. It links
# that library alone and sees the library's folders, tests/support and tests/<library>.
# Marker lines in a test's source add labels:
#   "// Servers: postgresql mariadb"  the servers it starts (ctest -L postgresql);
#   "// Labels: threads"              it runs threads, so the ThreadSanitizer build runs it too.
# voxa_threaded_tests builds only the tests labelled "threads".
find_package(GTest REQUIRED)
enable_testing()
add_custom_target(voxa_threaded_tests)
file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
foreach(src ${test_sources})
  get_filename_component(test_name ${src} NAME_WE)
  get_filename_component(test_dir ${src} DIRECTORY)
  get_filename_component(label ${test_dir} NAME)
  add_executable(${test_name} ${src})
  voxa_layered_target(${test_name} ${label} tests-${label} tests/support tests/${label})
  target_link_libraries(${test_name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # Where Debian's ODBC drivers are, for the tests that write their own odbcinst.ini.
  target_compile_definitions(${test_name} PRIVATE VOXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VOXA_ODBC_DRIVER_DIR="/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc")
  add_test(NAME ${test_name} COMMAND ${test_name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set(labels ${label})
  foreach(marker "Servers" "Labels")
    file(STRINGS ${src} line REGEX "^// ${marker}: " LIMIT_COUNT 1)
    string(REPLACE "// ${marker}: " "" line "${line}")
    separate_arguments(line)
    list(APPEND labels ${line})
  endforeach()
  if("threads" IN_LIST labels)
    add_dependencies(voxa_threaded_tests ${test_name})
  endif()
  set_tests_properties(${test_name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endforeach()

# Tests that drive whole programs or read the sources are scripts:
# tests/<subsystem>/<name>_test.sh or <name>_test.py, run with the build folder as argument.
file(GLOB_RECURSE script_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.sh ${PROJECT_SOURCE_DIR}/tests/*_test.py)
foreach(src ${script_tests})
  get_filename_component(test_name ${src} NAME_WE)
  get_filename_component(test_dir ${src} DIRECTORY)
  get_filename_component(label ${test_dir} NAME)
  if(src MATCHES "\\.py$")
    add_test(NAME ${test_name} COMMAND python3 ${src} ${PROJECT_BINARY_DIR})
  else()
    add_test(NAME ${test_name} COMMAND bash ${src} ${PROJECT_BINARY_DIR})
  endif()
  set_tests_properties(${test_name} PROPERTIES LABELS ${label} TIMEOUT 300)
endforeach()
