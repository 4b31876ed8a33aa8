# Which folder may include which: the link checks catch a use of another folder's symbols,
# this catches an include that would bring one in. Run by ctest (include_rules) with
# -DSOURCE_DIR=<the source tree>.
#
# Only tests, bench and fuzz include engine/ or library/; the media library includes neither
# the engine nor a widget nor libmpv; the interface includes nothing of ours but itself.
set(rules
  "app|status|playlist|reports|text|desktop|player=#include \"(engine|library)/"
  "player=#include \"(app|status|playlist|reports|text|desktop)/"
  "library=#include \"(engine|app|status|playlist|reports|text|desktop)/|#include <(mpv/|QtWidgets|QWidget|QApplication)"
)
set(broken "")
foreach(rule IN LISTS rules)
  string(FIND "${rule}" "=" eq)
  string(SUBSTRING "${rule}" 0 ${eq} folders)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${rule}" ${from} -1 pattern)
  string(REPLACE "|" ";" folders "${folders}")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.in")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" hits REGEX "${pattern}")
      foreach(hit IN LISTS hits)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND broken "${name}: ${hit}\n")
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "includes across the folders' rules:\n${broken}")
endif()
