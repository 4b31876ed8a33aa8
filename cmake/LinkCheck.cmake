# What keeps the folders to the README's table.
#
# Headers: each folder's library gives, as its include directory, a directory of the build
# tree that holds only that folder (under its own name), so "<folder>/Header.h" is found only
# by code that links the folder's library; an include the table does not show fails to
# compile.
#
# Link checks: a folder's library linked whole (every object, used or not) into a program
# with nothing but the dependencies the library declares. A symbol of a folder the library
# does not declare stays undefined, and the check fails to link.

set(SAISEI_LINK_CHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/link_check_main.cpp)

# saisei_folder_headers(LIBRARY): the headers of the folder of the calling CMakeLists.txt, as
# "<folder>/...", for the library and whatever links it.
function(saisei_folder_headers library)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(dir ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${folder} SYMBOLIC)
  target_include_directories(${library} PUBLIC ${dir})
endfunction()

# saisei_link_check(LIBRARY): for a STATIC library. The sanitizer build links the same code;
# its link checks would prove nothing new.
function(saisei_link_check library)
  if(SAISEI_ASAN)
    return()
  endif()
  add_executable(${library}_link_check ${SAISEI_LINK_CHECK_MAIN})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()
