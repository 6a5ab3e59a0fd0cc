# Common compile settings, the precompiled header and the one test-registration helper.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL 7.85 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# The sound server the microphone and speech output go through, and the speech synthesiser.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
# The keyboard's spelling dictionaries.
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
# The emoji search's names (the CLDR annotation files), read with libxml2's reader.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# The device owner's password check of the app lock.
pkg_check_modules(PAM REQUIRED IMPORTED_TARGET pam)
# The desktop's notifications (libnotify over the session bus), and GIO for the tests' own
# notification server on a private bus.
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Their compile flags carry -pthread, which would set every file of a target that links them
# apart from the shared precompiled header; Threads::Threads links the thread library already.
foreach(_glib_target PkgConfig::LIBNOTIFY PkgConfig::GIO)
  get_target_property(_glib_options ${_glib_target} INTERFACE_COMPILE_OPTIONS)
  if(_glib_options)
    list(REMOVE_ITEM _glib_options -pthread)
    set_property(TARGET ${_glib_target} PROPERTY INTERFACE_COMPILE_OPTIONS "${_glib_options}")
  endif()
endforeach()
# The knowledge layer's PDF text (Poppler's C++ interface, and its core one, which reads a
# page's text within a budget) and image text recognition (Tesseract over Leptonica); cairo
# draws their test fixtures.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# zlib packs the content of the hostile PDFs those tests make.
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET zlib)
# PocketSphinx's .pc file names an include folder that Debian does not ship, so the target
# is assembled from the folders that exist.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
pkg_get_variable(POCKETSPHINX_MODELDIR pocketsphinx modeldir)
add_library(orvale_pocketsphinx INTERFACE)
foreach(dir ${POCKETSPHINX_INCLUDE_DIRS})
  if(EXISTS ${dir})
    target_include_directories(orvale_pocketsphinx INTERFACE ${dir})
  endif()
endforeach()
target_link_libraries(orvale_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})

add_library(orvale_options INTERFACE)
option(ORVALE_WERROR "Treat warnings as errors (for checking a configuration; off in the committed build)" OFF)
# The second test configuration: an optimised build with the library's assertions on, which
# catches memory faults the sanitizer build can hide.
option(ORVALE_ASSERTIONS "Build with the standard library's assertions" OFF)

# Every translation unit's flags, in one list, so the shared precompiled header below is built
# with exactly what the code that uses it is built with.
# Asio and Beast are compiled once (platform/AsioImpl.cpp) instead of in every file.
set(ORVALE_COMPILE_FLAGS -Wall -Wextra -Wpedantic
    -DBOOST_ASIO_SEPARATE_COMPILATION -DBOOST_ASIO_NO_DEPRECATED -DBOOST_BEAST_SEPARATE_COMPILATION)
# clang checks the locking rules written beside the state they guard (platform/ThreadSafety.h).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND ORVALE_COMPILE_FLAGS -Wthread-safety)
endif()
if(ORVALE_WERROR)
  list(APPEND ORVALE_COMPILE_FLAGS -Werror)
endif()
if(ORVALE_ASSERTIONS)
  list(APPEND ORVALE_COMPILE_FLAGS -D_GLIBCXX_ASSERTIONS)
endif()
if(ORVALE_SANITIZE)
  list(APPEND ORVALE_COMPILE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvale_options INTERFACE -fsanitize=address,undefined)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # lld links the large test programs several times faster than ld.bfd.
  find_program(ORVALE_LLD ld.lld-19)
  if(ORVALE_LLD)
    target_link_options(orvale_options INTERFACE -fuse-ld=lld)
  endif()
endif()
target_compile_options(orvale_options INTERFACE ${ORVALE_COMPILE_FLAGS})
# The test configurations link their programs at a fixed address (-no-pie). The sanitizers'
# check sites and globals carry millions of pointers, which a position-independent program
# must relocate at every start: a test program's start would take about twice the time, and
# CTest starts one process per test case. The release build keeps the default (PIE).
if(ORVALE_SANITIZE OR ORVALE_ASSERTIONS)
  target_link_options(orvale_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# __FILE__ (GoogleTest's failure locations) relative to the source root: a unity batch includes
# its files by absolute path, and a path of one clone inside the code would keep a fresh clone
# from any cache hit. Kept out of ORVALE_COMPILE_FLAGS, whose list keys the shared precompiled
# header, which must stay the same for every clone.
target_compile_options(orvale_options INTERFACE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
target_link_libraries(orvale_options INTERFACE Threads::Threads Boost::headers)

# The heavy headers, precompiled: one header for the libraries and programs, and one for the
# test programs that adds GoogleTest and GoogleMock, which every test file includes (in a unity
# batch they are then parsed before any file's code, whose `using namespace orvale;` would
# otherwise make their own `testing::` ambiguous with orvale::testing).
set(ORVALE_PCH_HEADERS <boost/asio.hpp> <nlohmann/json.hpp> <string> <vector> <optional> <map> <memory> <functional>)
set(ORVALE_TEST_PCH_HEADERS ${ORVALE_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# With clang a precompiled header is built once per configuration into a folder shared by
# every clone of the tree ($XDG_CACHE_HOME/orvale/pch/<key>). A precompiled header records the
# absolute paths it was made from, and the compiler cache hashes it, so a header made inside
# each build folder would give every clone different hashes and no cache hits; made at one
# path from system headers only, it is the same file for every clone. The key covers the
# compiler, the flags and the libraries' versions, so a change makes a new header rather than
# reusing a stale one. GCC keeps CMake's per-target headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_pch_root "$ENV{XDG_CACHE_HOME}/orvale/pch")
  else()
    set(_pch_root "$ENV{HOME}/.cache/orvale/pch")
  endif()
  set(ORVALE_PCH_ROOT "${_pch_root}" CACHE PATH "Folder of the precompiled headers shared by every clone")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  separate_arguments(_pch_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}}")
  list(APPEND _pch_flags ${ORVALE_COMPILE_FLAGS} -std=c++20 -Xclang -fno-pch-timestamp)
  file(READ "${PROJECT_SOURCE_DIR}/platform/StdlibWarnings.h" _stdlib_warnings)
  if(ORVALE_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  # The inline functions and templates the header instantiates are compiled once, into an
  # object of their own beside the header, instead of again in every translation unit that
  # includes it (each unit only refers to them): about a tenth of a large unit's compile. The
  # object's definitions are weak, so a program may link the libraries' and the tests' both.
  # The header's templates are instantiated when it is made: without that, compiling its
  # object fails to find std::initializer_list in nlohmann/json's lexer (clang 19).
  option(ORVALE_PCH_CODEGEN "Compile the shared precompiled headers' inline code once, into an object of its own" ON)
  # orvale_shared_pch(<prefix> <target name> HEADERS <headers...> [FLAGS <flags...>]): sets
  # <prefix>_HEADER and <prefix>_FILE and adds the target that makes the file, and with
  # ORVALE_PCH_CODEGEN the library <target name>_code that holds its compiled inline code.
  function(orvale_shared_pch prefix target)
    cmake_parse_arguments(P "" "" "HEADERS;FLAGS" ${ARGN})
    list(APPEND _pch_flags ${P_FLAGS})
    set(_make_flags "")
    if(ORVALE_PCH_CODEGEN)
      set(_make_flags -fpch-codegen -fpch-instantiate-templates)
    endif()
    set(_pch_text "// Generated by the Orvale build: a precompiled header of one configuration.\n")
    string(APPEND _pch_text "${_stdlib_warnings}\n")
    foreach(h ${P_HEADERS})
      string(APPEND _pch_text "#include ${h}\n")
    endforeach()
    string(MD5 _pch_key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${_pch_flags};${_make_flags};${Boost_VERSION};${nlohmann_json_VERSION};${GTest_VERSION};${_pch_text}")
    set(_dir "${ORVALE_PCH_ROOT}/${_pch_key}")
    set(_header "${_dir}/orvale_pch.hxx")
    set(_file "${_header}.pch")
    file(MAKE_DIRECTORY "${_dir}")
    # Written only when missing or different, so a header in use keeps its time stamp.
    set(_existing "")
    if(EXISTS "${_header}")
      file(READ "${_header}" _existing)
    endif()
    if(NOT _existing STREQUAL _pch_text)
      file(WRITE "${_header}.tmp.${_pch_key}" "${_pch_text}")
      file(RENAME "${_header}.tmp.${_pch_key}" "${_header}")
    endif()
    # A header that exists already is used as it is (its key names everything it was made from).
    add_custom_command(OUTPUT "${_file}"
      COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/make-pch.sh" "${_file}" "${CMAKE_CXX_COMPILER}" ${_pch_flags}
              ${_make_flags} -x c++-header -Xclang -emit-pch "${_header}"
      DEPENDS "${_header}"
      COMMENT "Precompiling a shared header into ${_dir}"
      VERBATIM)
    add_custom_target(${target} DEPENDS "${_file}")
    if(ORVALE_PCH_CODEGEN)
      add_custom_command(OUTPUT "${_file}.o"
        COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/make-pch.sh" "${_file}.o" "${CMAKE_CXX_COMPILER}" ${_pch_flags}
                -c "${_file}"
        DEPENDS "${_file}"
        COMMENT "Compiling the inline code of ${_file}"
        VERBATIM)
      set_source_files_properties("${_file}.o" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
      add_library(${target}_code STATIC "${_file}.o")
      set_target_properties(${target}_code PROPERTIES LINKER_LANGUAGE CXX)
    endif()
    message(STATUS "Orvale: precompiled header ${_file}")
    set(${prefix}_HEADER "${_header}" PARENT_SCOPE)
    set(${prefix}_FILE "${_file}" PARENT_SCOPE)
  endfunction()
  orvale_shared_pch(ORVALE_PCH orvale_pch HEADERS ${ORVALE_PCH_HEADERS})
  if(ORVALE_PCH_CODEGEN)
    # The object holds every inline function the headers define, some of which call into the
    # standard library's internals that it does not export (std::filesystem::path's own
    # helpers); only what a program uses may stay, so programs are linked without the rest.
    # Every executable, since any of them may link a library that uses the header.
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--gc-sections")
  endif()
  if(ORVALE_BUILD_TESTS)
    # The test programs are compiled with the flags GoogleTest's targets add (GTEST_HAS_PTHREAD):
    # the header is made with them too, or the command line would redefine its macros.
    set(_gtest_flags "")
    foreach(t GTest::gtest GTest::gmock)
      if(TARGET ${t})
        get_target_property(_options ${t} INTERFACE_COMPILE_OPTIONS)
        if(_options)
          list(APPEND _gtest_flags ${_options})
        endif()
        get_target_property(_definitions ${t} INTERFACE_COMPILE_DEFINITIONS)
        if(_definitions)
          foreach(d ${_definitions})
            list(APPEND _gtest_flags -D${d})
          endforeach()
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _gtest_flags)
    orvale_shared_pch(ORVALE_TEST_PCH orvale_test_pch HEADERS ${ORVALE_TEST_PCH_HEADERS} FLAGS ${_gtest_flags})
  endif()
endif()

# orvale_use_pch(<target> [TESTS]): the precompiled header of the libraries, or with TESTS the
# one of the test programs.
function(orvale_use_pch target)
  set(_prefix ORVALE_PCH)
  set(_headers ${ORVALE_PCH_HEADERS})
  set(_maker orvale_pch)
  if("TESTS" IN_LIST ARGN)
    set(_prefix ORVALE_TEST_PCH)
    set(_headers ${ORVALE_TEST_PCH_HEADERS})
    set(_maker orvale_test_pch)
  endif()
  if(${_prefix}_FILE)
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -include-pch -Xclang ${${_prefix}_FILE}"
                                             "SHELL:-Xclang -include -Xclang ${${_prefix}_HEADER}")
    add_dependencies(${target} ${_maker})
    if(TARGET ${_maker}_code)
      target_link_libraries(${target} PRIVATE ${_maker}_code)
    endif()
  else()
    target_precompile_headers(${target} PRIVATE ${_headers})
  endif()
endfunction()

# Unity builds: a library's or a test program's files are compiled in batches, one translation
# unit per batch, so the heavy headers (Asio, nlohmann/json, GoogleTest) are parsed and their
# templates instantiated once per batch rather than once per file. The batch sizes are measured
# on two cores; a larger batch saves parse time but keeps a core idle at a target's end and
# makes a one-file change recompile more. ORVALE_UNITY=OFF compiles file by file.
# Batches of 16 rather than 8 cut the app library's compile by a tenth in both test
# configurations (653 to 592 CPU seconds sanitized, 960 to 863 optimised); 32 saved only
# another 1.5 %.
option(ORVALE_UNITY "Compile the libraries and test programs in unity batches" ON)
set(ORVALE_UNITY_BATCH 16 CACHE STRING "Files per unity batch in the libraries")
set(ORVALE_UNITY_TEST_BATCH 16 CACHE STRING "Files per unity batch in the test programs")
function(orvale_unity target batch)
  if(ORVALE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# orvale_add_tests(NAME <exe> SOURCES <files...> LIBS <libs...> [PROPERTIES <name> <value>...]
#                  [SERIAL_SUITES <suites...>])
# Builds one test program of the given *_test.cpp files and registers each test case with CTest,
# with the given test properties added (labels, time-outs). The suites named in SERIAL_SUITES
# run alone, with no other test beside them. Its main is the project's (tests/support/main),
# which ends the shared pool and main loop after the tests.
function(orvale_add_tests)
  if(NOT ORVALE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES;SERIAL_SUITES" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvale_test_support orvale_test_main GTest::gtest GTest::gmock orvale_options)
  orvale_use_pch(${T_NAME} TESTS)
  orvale_unity(${T_NAME} ${ORVALE_UNITY_TEST_BATCH})
  # Each suite is one CTest test, listed when CTest starts (see cmake/OrvaleTestSuites.cmake);
  # the list is made again only when the program is newer than it. A TIMEOUT among the
  # properties bounds one case, as the default 300 s does.
  set(_case_timeout 300)
  set(_properties "")
  set(_pairs ${T_PROPERTIES})
  while(_pairs)
    list(POP_FRONT _pairs _name _value)
    if(_name STREQUAL "TIMEOUT")
      set(_case_timeout ${_value})
    else()
      list(APPEND _properties ${_name} ${_value})
    endif()
  endwhile()
  # Run alone: set when CTest starts, after the suites are listed (CTest passes over a name
  # that is not among them).
  set(_serial "")
  if(T_SERIAL_SUITES)
    list(JOIN T_SERIAL_SUITES " " _names)
    set(_serial "  set_tests_properties(${_names} PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
  set(_suites_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites.cmake")
  set(_include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_include.cmake")
  file(GENERATE OUTPUT "${_include_file}" CONTENT
"set(ORVALE_SUITES_PROGRAM [==[$<TARGET_FILE:${T_NAME}>]==])
set(ORVALE_SUITES_FILE [==[${_suites_file}]==])
if(NOT EXISTS \"\${ORVALE_SUITES_PROGRAM}\")
  add_test([==[${T_NAME}_NOT_BUILT]==] [==[${T_NAME}_NOT_BUILT]==])
else()
  if(NOT EXISTS \"\${ORVALE_SUITES_FILE}\" OR \"\${ORVALE_SUITES_PROGRAM}\" IS_NEWER_THAN \"\${ORVALE_SUITES_FILE}\")
    set(ORVALE_SUITES_ENVIRONMENT [==[ORVALE_BUILD_DIR=${CMAKE_BINARY_DIR};ORVALE_SOURCE_DIR=${CMAKE_SOURCE_DIR}]==])
    set(ORVALE_SUITES_PROPERTIES [==[${_properties}]==])
    set(ORVALE_SUITES_CASE_TIMEOUT ${_case_timeout})
    include([==[${PROJECT_SOURCE_DIR}/cmake/OrvaleTestSuites.cmake]==])
  endif()
  include(\"\${ORVALE_SUITES_FILE}\")
${_serial}endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include_file}")
endfunction()

# The browser tests run in one test configuration (the sanitized one); the other builds
# neither them nor the programs only they start.
option(ORVALE_BROWSER_TESTS "Register the browser tests and build the programs they start" ON)

# orvale_browser_host(<target> <sources...>): a program only the browser tests start (a demo
# host, a seeder). Left out of a build that runs no browser tests.
function(orvale_browser_host target)
  add_executable(${target} ${ARGN})
  if(NOT ORVALE_BROWSER_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# orvale_add_browser_test(NAME <test> SCRIPT <file in tests/browser> HOST <program target> [NO_LEAK_CHECK])
# Drives Debian's Chromium with playwright-core (installed by the bootstrap) against a program
# that serves a page; the script gets the program and where to write its screenshot. Labelled
# `browser`, so the optimised configuration can leave these out. NO_LEAK_CHECK turns off
# AddressSanitizer's leak report for a host whose exit by signal leaves live allocations.
function(orvale_add_browser_test)
  cmake_parse_arguments(B "NO_LEAK_CHECK" "NAME;SCRIPT;HOST" "" ${ARGN})
  find_program(NODE_PROGRAM node)
  if(NOT ORVALE_BROWSER_TESTS OR NOT NODE_PROGRAM OR NOT EXISTS /usr/bin/chromium OR NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/browser/node_modules/playwright-core)
    return()
  endif()
  add_test(NAME ${B_NAME}
    COMMAND ${NODE_PROGRAM} ${PROJECT_SOURCE_DIR}/tests/browser/${B_SCRIPT} $<TARGET_FILE:${B_HOST}>
            ${CMAKE_BINARY_DIR}/${B_NAME}_screenshot.png
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/browser)
  # The longest (the history over its seeded store) takes about 85 s sanitized with every core
  # busy; the bound leaves room for a slower machine and still ends a hung browser.
  set_tests_properties(${B_NAME} PROPERTIES TIMEOUT 240 LABELS browser)
  if(B_NO_LEAK_CHECK)
    set_tests_properties(${B_NAME} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()

# orvale_library(<name> <sources...>): a static library, or an interface library while a
# folder has no sources yet.
function(orvale_library name)
  set(sources ${ARGN})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    orvale_use_pch(${name})
    orvale_unity(${name} ${ORVALE_UNITY_BATCH})
    set(ORVALE_LIB_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    set(ORVALE_LIB_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()
