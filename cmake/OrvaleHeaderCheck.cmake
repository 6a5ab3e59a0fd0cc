# The header check: every header of the tree compiled on its own, one translation unit per
# header that holds nothing but its #include.
#
# The real build compiles its files in unity batches, so a header that forgets an include (or
# holds a unique_ptr to a type it only declares) still compiles whenever a batch neighbour
# happens to bring what it lacks, and breaks as soon as the batches move. These units are built
# like the test programs' (the test precompiled header and its flags, every include folder of
# the libraries, GoogleTest for the test support headers), but never batched. They are ordinary
# object files, so the compiler cache and ninja's dependency files keep a rebuild to the headers
# whose includes changed. The library is built with the tree when ORVALE_HEADER_CHECK is on
# (`make build-check` turns it on) and links into nothing.

function(orvale_header_check)
  set(_folders platform core app keyboard widget share tests/support tests/e2e tests/browser)
  set(_libs orvale_app orvale_keyboard_ibus orvale_widget orvale_share orvale_test_support)
  if(ORVALE_BUILD_BENCH)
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
  add_library(orvale_header_check OBJECT ${_units})
  target_link_libraries(orvale_header_check PRIVATE ${_libs} GTest::gtest GTest::gmock orvale_options)
  orvale_use_pch(orvale_header_check TESTS)
endfunction()
