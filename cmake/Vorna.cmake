# Shared build helpers for the project's own targets.

# Strict IEEE arithmetic everywhere: the movement and tick rules are specified in binary32
# and must give the same results as the server's, so no contraction into fused multiply-add.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Our own code builds warning-free; warnings become errors where VORNA_WERROR is on (scripts/test
# and CI turn it on), not in every user's build, where a newer compiler's new warnings must not stop
# it. Dependencies come in as system headers.
option(VORNA_WERROR "Treat compiler warnings in the project's own code as errors" OFF)
function(vorna_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(VORNA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A build-tree folder with one link per unit, so code includes "model/x.hpp" rather than
# "model/src/x.hpp", and engine headers as "engine/ecs/x.hpp".
function(vorna_include_root)
  set(root ${CMAKE_BINARY_DIR}/include)
  file(MAKE_DIRECTORY ${root})
  foreach(pair "engine=engine" "model=model/src" "packets=packets/src" "shared=shared/src" "client=client/src" "testing=testing")
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 name)
    list(GET kv 1 dir)
    if(NOT EXISTS ${root}/${name})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${name} SYMBOLIC)
    endif()
  endforeach()
  set(VORNA_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# vorna_library(name SOURCES ... [PUBLIC_LIBS ...]): a static library of our own code.
function(vorna_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${VORNA_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS})
  vorna_warnings(${name})
endfunction()

# vorna_gtest(name LABEL unit|screen|e2e SOURCES ... LIBS ... [ENV k=v ...]):
# a GoogleTest binary whose cases become ctest tests with the given label.
function(vorna_gtest name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "screen")
    # Screen tests (and their discovery) run against a private Xvfb.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/testing/with-xvfb)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORNA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VORNA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vorna_warnings(${name})
  set(props LABELS ${T_LABEL})
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# vorna_unit_tests(unit LIBS ...): every tests/*.cpp beside the unit's src/ in one binary.
function(vorna_unit_tests unit)
  cmake_parse_arguments(U "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(sources)
    vorna_gtest(${unit}_tests LABEL unit SOURCES ${sources} LIBS ${U_LIBS})
  endif()
endfunction()
