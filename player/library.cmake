# Media library sources (probe, tags, database), added to saisei_player by player/CMakeLists.txt.
target_sources(saisei_player PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MediaLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeaderReader.cpp ${CMAKE_CURRENT_LIST_DIR}/HeaderReader.h
  ${CMAKE_CURRENT_LIST_DIR}/MediaProbe.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaProbe.h
  ${CMAKE_CURRENT_LIST_DIR}/MediaStore.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaStore.h
  ${CMAKE_CURRENT_LIST_DIR}/TagText.cpp ${CMAKE_CURRENT_LIST_DIR}/TagText.h
)
