# The kinds of target the project is made of. Each folder is one target, built from its .cc files.

set(VELTRO_TEST_DIR ${PROJECT_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${VELTRO_TEST_DIR})

add_library(veltro_headers INTERFACE)
target_include_directories(veltro_headers INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src
                                                    ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR})

# Gives `target` the sources of the current folder and links it. The further arguments are
#   SUBFOLDERS  folders whose sources belong to it too
#   EXCLUDE     sources that do not
#   PUBLIC, PRIVATE  as for target_link_libraries
function(_veltro_fill target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SUBFOLDERS;EXCLUDE;PUBLIC;PRIVATE")
  list(TRANSFORM arg_SUBFOLDERS APPEND /*.cc)
  file(GLOB sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cc ${arg_SUBFOLDERS})
  list(REMOVE_ITEM sources ${arg_EXCLUDE} "")
  target_sources(${target} PRIVATE ${sources})
  target_link_libraries(${target} PUBLIC veltro_headers ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

function(veltro_library name)
  add_library(${name} STATIC)
  _veltro_fill(${name} ${ARGN})
endfunction()

# A shared object that the library loads from its own folder. Tests link the library's code statically, so "its own
# folder" is theirs, and the plug-in gets a link there.
function(veltro_plugin name)
  add_library(${name} MODULE)
  _veltro_fill(${name} ${ARGN})
  target_link_options(${name} PRIVATE LINKER:--exclude-libs,ALL)
  file(CREATE_LINK ../lib/lib${name}.so ${VELTRO_TEST_DIR}/lib${name}.so SYMBOLIC)
endfunction()

# A GoogleTest program. CTest runs each test in a process of its own.
function(veltro_test name)
  add_executable(${name})
  _veltro_fill(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE test_support)
  target_compile_options(${name} PRIVATE -O0)  # optimising assertions costs far more time than it saves
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTRO_TEST_DIR})
  gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 120)
endfunction()

# A Google Benchmark program made of <name>.cc, which `make bench` runs. The further arguments are its libraries.
function(veltro_bench name)
  add_executable(${name} ${name}.cc)
  target_link_libraries(${name} PRIVATE veltro_headers benchmark::benchmark ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTRO_TEST_DIR})
endfunction()

# Adds the code generated from the given schemas to `target`; it is included as "<schema>.pb.h".
function(veltro_schemas target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${out})
  foreach(schema IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH schema)
    cmake_path(GET schema PARENT_PATH folder)
    cmake_path(GET schema STEM stem)
    add_custom_command(OUTPUT ${out}/${stem}.pb.cc ${out}/${stem}.pb.h DEPENDS ${ARGN}
                       COMMAND protobuf::protoc --cpp_out=${out} -I ${folder} ${schema})
    target_sources(${target} PRIVATE ${out}/${stem}.pb.cc ${out}/${stem}.pb.h)
    set_source_files_properties(${out}/${stem}.pb.cc PROPERTIES COMPILE_OPTIONS -w)
  endforeach()
  target_include_directories(${target} SYSTEM PUBLIC ${out})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf-lite)
endfunction()
