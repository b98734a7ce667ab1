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
  set(testing_root ${CMAKE_BINARY_DIR}/testing-include)
  file(MAKE_DIRECTORY ${testing_root})
  if(NOT EXISTS ${testing_root}/testing)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/testing ${testing_root}/testing SYMBOLIC)
  endif()
  set(VORNA_TESTING_INCLUDE_ROOT ${testing_root} PARENT_SCOPE)
endfunction()

# Replaces the links in `dir` with one link per name in `modules`, to engine/<name>.
function(vorna_module_links dir modules)
  file(MAKE_DIRECTORY ${dir}/engine)
  file(GLOB stale LIST_DIRECTORIES true ${dir}/engine/*)
  foreach(link ${stale})
    file(REMOVE ${link})  # removes the link itself, never what it points at
  endforeach()
  foreach(module ${modules})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/engine/${module} ${dir}/engine/${module} SYMBOLIC)
  endforeach()
endfunction()

# vorna_module(name SOURCES ... [PUBLIC_MODULES ...] [PRIVATE_MODULES ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]):
# the engine module engine/<name> as the library engine_<name>. Its sources see "engine/<m>/..."
# only for itself and the modules it declares (with what their headers expose), through include
# roots of its own in the build tree, so an undeclared include across modules does not build.
# Users of the target see the module and its PUBLIC modules. Declare modules before their users.
function(vorna_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_MODULES;PRIVATE_MODULES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(exposed ${name})
  foreach(dep ${M_PUBLIC_MODULES})
    get_property(dep_exposed GLOBAL PROPERTY VORNA_MODULE_EXPOSES_${dep})
    if(NOT dep_exposed)
      message(FATAL_ERROR "engine module ${name} uses ${dep}, which is not declared (yet)")
    endif()
    list(APPEND exposed ${dep_exposed})
  endforeach()
  list(REMOVE_DUPLICATES exposed)
  set(visible ${exposed})
  foreach(dep ${M_PRIVATE_MODULES})
    get_property(dep_exposed GLOBAL PROPERTY VORNA_MODULE_EXPOSES_${dep})
    if(NOT dep_exposed)
      message(FATAL_ERROR "engine module ${name} uses ${dep}, which is not declared (yet)")
    endif()
    list(APPEND visible ${dep_exposed})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY VORNA_MODULE_EXPOSES_${name} ${exposed})
  set_property(GLOBAL APPEND PROPERTY VORNA_MODULES ${name})

  set(root ${CMAKE_BINARY_DIR}/module-include/${name})
  vorna_module_links(${root}/own "${visible}")
  vorna_module_links(${root}/users "${exposed}")

  set(target engine_${name})
  list(TRANSFORM M_PUBLIC_MODULES PREPEND engine_ OUTPUT_VARIABLE public_targets)
  list(TRANSFORM M_PRIVATE_MODULES PREPEND engine_ OUTPUT_VARIABLE private_targets)
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/users)
  target_link_libraries(${target} PUBLIC ${public_targets} ${M_PUBLIC_LIBS} PRIVATE ${private_targets} ${M_PRIVATE_LIBS})
  vorna_warnings(${target})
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
  # The shared fixtures of testing/ as "testing/x.hpp"; everything else comes with the linked libraries.
  target_include_directories(${name} PRIVATE ${VORNA_TESTING_INCLUDE_ROOT})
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
