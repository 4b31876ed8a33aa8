# Media library sources (probe, tags, database), added to the engine by player/CMakeLists.txt.
target_sources(saisei_engine_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MediaLibrary.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaLibrary.h
  ${CMAKE_CURRENT_LIST_DIR}/HeaderReader.cpp ${CMAKE_CURRENT_LIST_DIR}/HeaderReader.h
  ${CMAKE_CURRENT_LIST_DIR}/MediaProbe.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaProbe.h
  ${CMAKE_CURRENT_LIST_DIR}/MediaStore.cpp ${CMAKE_CURRENT_LIST_DIR}/MediaStore.h
)
