# The header check: every header of the tree compiled on its own, one translation unit per
# header that holds nothing but its #include.
#
# The real build compiles its files in unity batches, so a header that forgets an include (or
# holds a unique_ptr to a type it only declares) still compiles whenever a batch neighbour
# happens to bring what it lacks, and breaks as soon as the batches move. These units are built
# with the test programs' flags and every include folder of the libraries (GoogleTest for the
# test support headers), never batched, over the libraries' precompiled header (the standard
# library, Asio and nlohmann/json), which every compile of the tree reads first anyway: a
# header must bring every header of ours it uses. The precompiled header halves the check's
# cost. They are ordinary object files (an include alone emits next to no code, so the compile
# is the front end's work), which lets the compiler cache and ninja's dependency files keep a
# rebuild to the headers whose includes changed. `make build-check` turns the check on, so it
# is built and must pass with the optimised test configuration; nothing links the library.
# It is left out of the default target and built by name (orvale_header_check): no test needs
# it, so `make test` compiles it while the optimised tests run.

function(orvale_header_check)
  set(_folders platform core app keyboard widget share tests/support tests/e2e tests/browser)
  set(_libs orvale_app orvale_keyboard_ibus orvale_widget orvale_share orvale_test_support)
  if(ORVALE_BUILD_BENCH OR ORVALE_BENCH_CHECK)
    list(APPEND _folders bench)
    list(APPEND _libs benchmark::benchmark)
  endif()
  set(_units "")
  foreach(_folder ${_folders})
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${_folder}/*.h)
    foreach(_header ${_headers})
      set(_unit "${CMAKE_BINARY_DIR}/header-check/${_header}.cpp")
      set(_text "#include \"${_header}\"\n")
      # Written only when new, so a configure run leaves the units' times alone.
      if(EXISTS "${_unit}")
        file(READ "${_unit}" _old)
      else()
        set(_old "")
      endif()
      if(NOT _old STREQUAL _text)
        file(WRITE "${_unit}" "${_text}")
      endif()
      list(APPEND _units "${_unit}")
    endforeach()
  endforeach()
  # A header that includes whisper.cpp's API compiles, as the engine files that include it do,
  # with that API's include folders, which no other file of the tree sees.
  foreach(_header platform/speech/SpeechEngineBinding.h)
    set_source_files_properties("${CMAKE_BINARY_DIR}/header-check/${_header}.cpp" PROPERTIES
      INCLUDE_DIRECTORIES "${ORVALE_WHISPER_SOURCE}/include;${ORVALE_WHISPER_SOURCE}/ggml/include")
  endforeach()
  add_library(orvale_header_check OBJECT EXCLUDE_FROM_ALL ${_units})
  target_link_libraries(orvale_header_check PRIVATE ${_libs} GTest::gtest GTest::gmock orvale_options)
  set_target_properties(orvale_header_check PROPERTIES UNITY_BUILD OFF)
  orvale_use_pch(orvale_header_check)
endfunction()
