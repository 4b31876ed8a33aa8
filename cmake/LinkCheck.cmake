# Link checks: a folder's library linked whole (every object, used or not) into a program
# with nothing but the dependencies the library declares. A symbol of a folder the library
# does not declare stays undefined, and the check fails to link.

set(SAISEI_LINK_CHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/link_check_main.cpp)

# The sanitizer build links the same code; its link checks would prove nothing new.
# saisei_link_check(LIBRARY): for a STATIC library.
function(saisei_link_check library)
  if(SAISEI_ASAN)
    return()
  endif()
  add_executable(${library}_link_check ${SAISEI_LINK_CHECK_MAIN})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# saisei_handler_link_check(FOLDER_OBJECTS WINDOW_OBJECTS OTHER_FOLDER_OBJECTS... DEPENDS deps...):
# for a handler folder of the window. Its handlers are members of the window class and the
# window wires every handler, so the check links the folder with the window's own objects;
# the members of the window defined in the other handler folders, which only the wiring
# refers to, are given dummy addresses (taken from those folders' objects at build time).
# Any other use of another handler folder stays undefined.
function(saisei_handler_link_check folder window)
  if(SAISEI_ASAN)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "OTHERS;DEPENDS" ${ARGN})
  set(rsp ${CMAKE_CURRENT_BINARY_DIR}/${folder}_wiring.rsp)
  set(others)
  set(other_files)
  foreach(o IN LISTS ARG_OTHERS)
    list(APPEND others "$<JOIN:$<TARGET_OBJECTS:${o}>,|>")
    list(APPEND other_files "$<TARGET_OBJECTS:${o}>")
  endforeach()
  add_custom_command(OUTPUT ${rsp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${rsp} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:${others},|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/WiringSymbols.cmake
    DEPENDS ${ARG_OTHERS} ${other_files} ${PROJECT_SOURCE_DIR}/cmake/WiringSymbols.cmake
    VERBATIM)
  add_custom_target(${folder}_wiring DEPENDS ${rsp})
  add_executable(${folder}_link_check ${SAISEI_LINK_CHECK_MAIN}
                 $<TARGET_OBJECTS:${folder}> $<TARGET_OBJECTS:${window}>)
  add_dependencies(${folder}_link_check ${folder}_wiring)
  target_link_libraries(${folder}_link_check PRIVATE ${ARG_DEPENDS})
  target_link_options(${folder}_link_check PRIVATE "@${rsp}")
endfunction()

# saisei_window_folder(TARGET sources...): a handler folder's objects, for the window library.
function(saisei_window_folder target)
  add_library(${target} OBJECT ${ARGN})
  target_link_libraries(${target} PUBLIC saisei_player_api saisei_text Qt6::Widgets)
endfunction()
