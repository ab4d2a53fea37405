# Shared compile settings: every target links tavirel_warnings.
add_library(tavirel_warnings INTERFACE)
target_compile_options(tavirel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Woverloaded-virtual -Wimplicit-fallthrough)

# A logic target of one folder: plain C++, no Qt. Gathered into tavirel_core.
function(tavirel_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tavirel_warnings)
  set_property(GLOBAL APPEND PROPERTY TAVIREL_CORE_TARGETS ${name})
endfunction()

# A widget target of one folder (Qt allowed). Gathered into tavirel_ui.
function(tavirel_ui_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tavirel_warnings)
  set_property(GLOBAL APPEND PROPERTY TAVIREL_UI_TARGETS ${name})
endfunction()
