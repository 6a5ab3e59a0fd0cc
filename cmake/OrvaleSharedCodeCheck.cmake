# The extensions' link closures, for the boundary check (scripts/shared-code-check.sh): every
# library orvale-keyboard, orvale-widget and orvale-share link, directly or through another,
# one name a line in <build>/shared-code/links-<program>.txt. Included once every target exists.

# The libraries `target` links, and theirs, appended to the list named `out`.
function(_orvale_link_closure target out)
  set(_seen ${${out}})
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    get_target_property(_type ${_t} TYPE)
    set(_links "")
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_direct ${_t} LINK_LIBRARIES)
      if(_direct)
        list(APPEND _links ${_direct})
      endif()
    endif()
    get_target_property(_interface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_interface)
      list(APPEND _links ${_interface})
    endif()
    foreach(_l IN LISTS _links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      if(_l MATCHES "^\\$<" OR NOT TARGET ${_l} OR _l IN_LIST _seen)
        continue()
      endif()
      list(APPEND _seen ${_l})
      list(APPEND _todo ${_l})
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

foreach(_program orvale-keyboard orvale-widget orvale-share)
  set(_closure "")
  _orvale_link_closure(${_program} _closure)
  list(SORT _closure)
  string(REPLACE ";" "\n" _closure "${_closure}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/shared-code/links-${_program}.txt CONTENT "${_closure}\n")
endforeach()

add_test(NAME shared_code_boundary
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/shared-code-check.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/shared-code)
