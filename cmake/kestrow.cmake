# One static library per folder, built from every .cpp in it except tests;
# the folder's *_test.cpp files form one GoogleTest program registered with CTest.
set(KESTROW_WARNINGS -Wall -Wextra -Werror)
# At -O3 GCC 12 inlines deep enough into libstdc++ (strings, vector insert,
# optional) to report false -Wrestrict, -Warray-bounds and
# -Wmaybe-uninitialized warnings (GCC bug 105329 is the first): those three
# are off in its Release builds, every other warning stays an error, and the
# other build types keep all three.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KESTROW_WARNINGS
       $<$<CONFIG:Release>:-Wno-restrict -Wno-array-bounds -Wno-maybe-uninitialized>)
endif()

# Precompiled headers for the test programs: GoogleTest's and the JSON
# library's headers take five to eight seconds to parse in every test file,
# more than the unoptimised file itself takes to compile. (The libraries gain
# little, as their optimiser's time dominates, and GCC 12 reports false
# -Warray-bounds warnings in optimised code built on them.) A compiler cache
# cannot reuse objects built on a precompiled header made in another folder,
# so a build that has a compiler launcher parses the headers instead.
if(DEFINED CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_CXX_COMPILER_LAUNCHER STREQUAL "")
  set(kestrow_pch_default OFF)
else()
  set(kestrow_pch_default ON)
endif()
option(KESTROW_PCH "Precompile the test framework's and the JSON library's headers" ${kestrow_pch_default})

# A folder's test program precompiles GoogleTest's headers and those listed in
# KESTROW_PRECOMPILED (set by the parent folder of those that use them).
# Test programs built with the same flags and the same headers share one
# precompiled header: each is over 100 MB, and one per program took 6 GB of a
# build tree. GCC takes a precompiled header only where every macro defined
# when it was made is defined alike, so it is made by a program of its own
# that has the group's compile options and none of the programs' macros.
function(kestrow_precompile target group)
  if(NOT KESTROW_PCH)
    return()
  endif()
  set(owner kestrow_pch_${group})
  if(NOT TARGET ${owner})
    set(src ${PROJECT_BINARY_DIR}/${owner}.cpp)
    file(WRITE ${src} "")
    add_executable(${owner} EXCLUDE_FROM_ALL ${src})
    get_target_property(options ${target} COMPILE_OPTIONS)
    target_compile_options(${owner} PRIVATE ${options})
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_precompile_headers(${owner} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# Every test program has each case under a deadline of its own (a case that
# hangs fails, named, and ends the program), a home and XDG folders of its
# own for the process, the testing headers on its path,
# and its cases registered with ctest, each with a time limit beyond that
# deadline.
# A sanitizer build runs the same cases several times slower (unoptimised code
# in the worker as well as in the tests), so its limits are wider.
if(KESTROW_SANITIZE)
  set(kestrow_default_timeout 900)
else()
  set(kestrow_default_timeout 300)
endif()
set(KESTROW_TEST_TIMEOUT ${kestrow_default_timeout} CACHE STRING "seconds ctest gives each test before it is stopped")
math(EXPR kestrow_case_deadline_seconds "${KESTROW_TEST_TIMEOUT} - 60")
add_library(kestrow_case_deadline OBJECT ${PROJECT_SOURCE_DIR}/testing/case_deadline.cpp)
target_compile_options(kestrow_case_deadline PRIVATE ${KESTROW_WARNINGS})
target_compile_definitions(kestrow_case_deadline PRIVATE KESTROW_CASE_DEADLINE_SECONDS=${kestrow_case_deadline_seconds})
target_link_libraries(kestrow_case_deadline PRIVATE GTest::gtest)
add_library(kestrow_private_home OBJECT ${PROJECT_SOURCE_DIR}/testing/private_home.cpp)
target_compile_options(kestrow_private_home PRIVATE ${KESTROW_WARNINGS})
function(kestrow_test_program target label)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kestrow_case_deadline> $<TARGET_OBJECTS:kestrow_private_home>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
  target_link_libraries(${target} PRIVATE rapidcheck)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${KESTROW_TEST_TIMEOUT})
endfunction()

function(kestrow_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT srcs)
    # A folder whose sources have not landed yet still forms its library.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_compile_options(${name} PRIVATE ${KESTROW_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(tests)
    add_executable(${name}_test ${tests})
    # Test programs check rather than compute: unoptimised they build in half
    # the time, while the libraries under test keep the build's own flags.
    # Their full debug information costs a third of their compile time and
    # most of their link time; line tables are kept where a sanitizer or a
    # debugger reads them.
    target_compile_options(${name}_test PRIVATE ${KESTROW_WARNINGS} -O0
                           $<IF:$<OR:$<CONFIG:Debug>,$<BOOL:${KESTROW_SANITIZE}>>,-g1,-g0>)
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    string(MAKE_C_IDENTIFIER "folder${KESTROW_PRECOMPILED}" pch_group)
    kestrow_precompile(${name}_test ${pch_group} ${KESTROW_PRECOMPILED} <gtest/gtest.h>)
    target_compile_definitions(${name}_test PRIVATE
      KESTROW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KESTROW_BINARY_DIR="${PROJECT_BINARY_DIR}")
    kestrow_test_program(${name}_test ${name})
    foreach(t ${tests})
      file(READ ${t} body)
      if(body MATCHES "TEST(_F|_P)?\\(Concurrency")
        set_property(GLOBAL APPEND PROPERTY KESTROW_CONCURRENCY_TESTS ${name}_test)
        break()
      endif()
    endforeach()
  endif()
endfunction()

# The thread-sanitizer build needs only the programs that hold Concurrency*
# suites; call after every folder is added.
function(kestrow_concurrency_target)
  get_property(programs GLOBAL PROPERTY KESTROW_CONCURRENCY_TESTS)
  add_custom_target(concurrency_tests)
  if(programs)
    add_dependencies(concurrency_tests ${programs})
  endif()
endfunction()

# librsvg, for the test programs that read pictures as it draws them. Its
# compile flags carry -pthread, which defines _REENTRANT, and GCC then refuses
# the precompiled headers those programs share with others made without it;
# the programs link the thread library anyway. fontconfig's caches, which
# librsvg loads, are kept until exit by design and told to LeakSanitizer by
# one object, compiled once for all these programs.
function(kestrow_link_librsvg target)
  if(NOT TARGET PkgConfig::RSVG)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0)
    get_target_property(options PkgConfig::RSVG INTERFACE_COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -pthread)
      set_target_properties(PkgConfig::RSVG PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
    endif()
  endif()
  target_link_libraries(${target} PRIVATE PkgConfig::RSVG Threads::Threads)
  if(NOT TARGET kestrow_fontconfig_leaks)
    add_library(kestrow_fontconfig_leaks OBJECT ${PROJECT_SOURCE_DIR}/testing/fontconfig_leaks.cpp)
    target_compile_options(kestrow_fontconfig_leaks PRIVATE ${KESTROW_WARNINGS})
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kestrow_fontconfig_leaks>)
endfunction()
