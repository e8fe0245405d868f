# Third-party libraries, each as an imported target.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
# GoogleTest only for the C++ tests.
if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
# The network layer declares and calls functions of gRPC's core that its
# development package does not install headers for, and counts the threads
# gRPC runs: both are those of gRPC 1.51.
if(NOT GRPCPP_VERSION MATCHES "^1\\.51(\\.|$)")
  message(FATAL_ERROR "vorn_sdk needs gRPC C++ 1.51 (found ${GRPCPP_VERSION}): its network layer relies on "
                      "gRPC 1.51's internal functions and on how that version runs its threads; see "
                      "docs/development.md, \"What depends on gRPC 1.51\", for what to check before an upgrade")
endif()
find_program(PROTOC protoc REQUIRED)
find_library(ROARING_LIBRARY roaring REQUIRED)
add_library(roaring UNKNOWN IMPORTED GLOBAL)
set_target_properties(roaring PROPERTIES IMPORTED_LOCATION "${ROARING_LIBRARY}")

# blst is built by scripts/install-deps into a cache folder outside the tree.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/deps-dir
                OUTPUT_VARIABLE VORN_DEPS_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
set(BLST_DIR "${VORN_DEPS_DIR}/blst-0.2.11" CACHE PATH "blst build folder")
if(NOT EXISTS "${BLST_DIR}/libblst.a")
  message(FATAL_ERROR "blst not found in ${BLST_DIR}: run scripts/install-deps")
endif()
add_library(blst STATIC IMPORTED GLOBAL)
set_target_properties(blst PROPERTIES
  IMPORTED_LOCATION "${BLST_DIR}/libblst.a"
  INTERFACE_INCLUDE_DIRECTORIES "${BLST_DIR}/include")

# The module needs CPython 3.11 or newer.
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Module)

# Adds a GoogleTest executable registered with ctest.
function(vorn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
