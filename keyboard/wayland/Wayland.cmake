# The keyboard's Wayland input method (orvale_keyboard_wayland): the input-method and
# virtual-keyboard protocols through wayland-scanner, wayland-client, xkbcommon and cairo. It drives the
# same keyboard side as the IBus engine, so it links that library.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
# Global: the Wayland benchmark presses keys with it too.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET GLOBAL xkbcommon)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(_wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland)
set(_wayland_protocol_sources "")
foreach(_protocol input-method-unstable-v2 virtual-keyboard-unstable-v1)
  set(_xml ${CMAKE_CURRENT_SOURCE_DIR}/wayland/protocols/${_protocol}.xml)
  add_custom_command(OUTPUT ${_wayland_generated}/${_protocol}-client-protocol.h ${_wayland_generated}/${_protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wayland_generated}
    COMMAND ${WAYLAND_SCANNER} client-header ${_xml} ${_wayland_generated}/${_protocol}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${_xml} ${_wayland_generated}/${_protocol}-protocol.c
    DEPENDS ${_xml} COMMENT "Generating the ${_protocol} protocol's code" VERBATIM)
  list(APPEND _wayland_protocol_sources ${_wayland_generated}/${_protocol}-protocol.c
       ${_wayland_generated}/${_protocol}-client-protocol.h)
endforeach()
# Plain C, without the project's C++ precompiled header.
add_library(orvale_wayland_protocols STATIC ${_wayland_protocol_sources})
target_include_directories(orvale_wayland_protocols PUBLIC ${_wayland_generated})
target_link_libraries(orvale_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)

file(GLOB KEYBOARD_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wayland/*.cpp)
list(FILTER KEYBOARD_WAYLAND_SOURCES EXCLUDE REGEX "_test\\.cpp$")
file(GLOB KEYBOARD_WAYLAND_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wayland/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/wayland/testing/*.cpp)
orvale_library(orvale_keyboard_wayland ${KEYBOARD_WAYLAND_SOURCES})
target_link_libraries(orvale_keyboard_wayland PUBLIC orvale_keyboard_ibus
                      PRIVATE orvale_wayland_protocols PkgConfig::XKBCOMMON PkgConfig::CAIRO orvale_options)

# Under real compositors: headless sway (its input method) and weston inside Xvfb (IBus), see
# wayland/testing/.
# IBus's route is tested here too, over the IBus tests' private daemon. The end-to-end suite
# runs alone: it starts compositors, an X server and IBus daemons one after another, each given
# seconds to answer, which a fully loaded machine was seen to miss.
orvale_add_tests(NAME keyboard_wayland_tests
                 SOURCES ${KEYBOARD_WAYLAND_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/ibus/testing/IBusTestBus.cpp
                         ${CMAKE_CURRENT_SOURCE_DIR}/ibus/testing/IBusTestApp.cpp
                 LIBS orvale_keyboard_wayland
                 SERIAL_SUITES WaylandEndToEnd)
if(TARGET keyboard_wayland_tests)
  target_link_libraries(keyboard_wayland_tests PRIVATE orvale_wayland_protocols PkgConfig::XKBCOMMON)
  add_dependencies(keyboard_wayland_tests orvale-keyboard ibus_gtk_entry ibus_qt_entry)
endif()
