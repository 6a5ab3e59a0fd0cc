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
target_compile_options(orvale_options INTERFACE -Wall -Wextra -Wpedantic)
# Asio and Beast are compiled once (platform/AsioImpl.cpp) instead of in every file.
target_compile_definitions(orvale_options INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED
  BOOST_BEAST_SEPARATE_COMPILATION BOOST_BEAST_USE_STD_STRING_VIEW)
target_link_libraries(orvale_options INTERFACE Threads::Threads Boost::headers)
if(ORVALE_SANITIZE)
  target_compile_options(orvale_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvale_options INTERFACE -fsanitize=address,undefined)
endif()

# The heavy headers, precompiled once per target that asks for them.
set(ORVALE_PCH_HEADERS <boost/asio.hpp> <nlohmann/json.hpp> <string> <vector> <optional> <map> <memory> <functional>)

function(orvale_use_pch target)
  target_precompile_headers(${target} PRIVATE ${ORVALE_PCH_HEADERS})
endfunction()

# orvale_add_tests(NAME <exe> SOURCES <files...> LIBS <libs...>)
# Builds one test program of the given *_test.cpp files and registers each test case with CTest.
function(orvale_add_tests)
  if(NOT ORVALE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvale_test_support GTest::gtest GTest::gmock GTest::gtest_main orvale_options)
  orvale_use_pch(${T_NAME})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ORVALE_BUILD_DIR=${CMAKE_BINARY_DIR};ORVALE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# orvale_library(<name> <sources...>): a static library, or an interface library while a
# folder has no sources yet.
function(orvale_library name)
  set(sources ${ARGN})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    orvale_use_pch(${name})
    set(ORVALE_LIB_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    set(ORVALE_LIB_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()
