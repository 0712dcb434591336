# Compiler settings shared by every Tarnvik target: warnings, and the
# optional sanitizer build.
add_library(tarn_options INTERFACE)
target_compile_options(tarn_options INTERFACE -Wall -Wextra -Wpedantic)
if(TARN_WERROR)
  target_compile_options(tarn_options INTERFACE -Werror)
endif()
if(TARN_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(tarn_options INTERFACE ${_san})
  target_link_options(tarn_options INTERFACE ${_san})
  target_compile_definitions(tarn_options INTERFACE TARN_SANITIZE=1)
endif()
if(TARN_FUZZ)
  # Coverage for libFuzzer in every library, sanitizers everywhere; the fuzz
  # targets add the fuzzer driver themselves (fuzz/CMakeLists.txt).
  set(_fuzz_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  if(TARN_FUZZ_LOOP)
    # The build the fuzzing loop runs leaves out the dynamic type check of
    # every polymorphic member call and cast (a hash look-up each); the build
    # that replays the corpus after each run keeps every check
    # (scripts/fuzz.sh, fuzz/README.md).
    list(APPEND _fuzz_san -fno-sanitize=vptr)
  endif()
  target_compile_options(tarn_options INTERFACE -fsanitize=fuzzer-no-link ${_fuzz_san})
  target_link_options(tarn_options INTERFACE ${_fuzz_san})
endif()

# tarn_add_gtest(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest executable and registers its tests with CTest
# under the given layer label.
function(tarn_add_gtest name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main tarn_options)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()
