# Precompiled headers: the JSON and format libraries and the standard headers nearly every file
# includes (about a second of parsing per file), and the test framework for the tests. Two headers,
# each compiled once and reused by every target with the same flags: the product's (-O2) and the
# tests' (-O0: test code needs no optimisation, and it halves their compile time).
option(QM_PCH "Use precompiled headers" ON)

set(QM_PCH_HEADERS
  <algorithm> <chrono> <cstdint> <expected> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <vector> <nlohmann/json.hpp> <fmt/format.h>)

add_library(qm_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/anchor.cpp)
target_link_libraries(qm_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
add_library(qm_pch_test OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/anchor.cpp)
target_link_libraries(qm_pch_test PRIVATE nlohmann_json::nlohmann_json fmt::fmt GTest::gtest GTest::gmock)
target_compile_options(qm_pch_test PRIVATE -O0)
if(QM_PCH)
  target_precompile_headers(qm_pch PRIVATE ${QM_PCH_HEADERS})
  target_precompile_headers(qm_pch_test PRIVATE ${QM_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# A product library: reuses the product header. (Definitions the header never reads, such as
# the HTTP library's, do not matter; a mismatch would show as -Winvalid-pch.)
function(qm_use_pch target)
  if(QM_PCH)
    target_precompile_headers(${target} REUSE_FROM qm_pch)
  endif()
endfunction()

# A test program: compiled at -O0 with the tests' header.
function(qm_test_flags target)
  target_compile_options(${target} PRIVATE -O0)
  if(QM_PCH)
    target_precompile_headers(${target} REUSE_FROM qm_pch_test)
  endif()
endfunction()
