# Precompiled headers: most of a compile here is the parse of Qt's headers (a small source of
# the engine is 100,000 lines once its includes are in, a test suite 250,000), parsed once a
# library instead of once a source. The test suites of the screen tier share one (see
# tests/CMakeLists.txt).
#
# saisei_precompile(TARGET core|gui|widgets|tests): the Qt headers of that level, for a library
# with enough sources to repay the parse of its own precompiled header. The headers are only
# parsed ahead: a source still includes what it uses, and a compiler that cannot use the
# precompiled header parses them as usual.

set(SAISEI_PCH_CORE <QByteArray> <QDebug> <QHash> <QList> <QLoggingCategory> <QObject> <QString>
    <QStringList> <QVariant> <algorithm> <functional> <memory> <optional> <vector>)
set(SAISEI_PCH_GUI ${SAISEI_PCH_CORE} <QImage> <QPainter>)
set(SAISEI_PCH_WIDGETS ${SAISEI_PCH_GUI} <QAction> <QEvent> <QLabel> <QMenu> <QTimer> <QWidget>)
# A suite's includes: Qt's test library (which brings the whole of Qt Core) and what most
# suites drive.
set(SAISEI_PCH_TESTS ${SAISEI_PCH_WIDGETS} <QtTest> <QSignalSpy> <QApplication> <QProcess>
    <QTemporaryDir>)

option(SAISEI_PRECOMPILED_HEADERS "Build the larger libraries with precompiled Qt headers" ON)

function(saisei_precompile target level)
  if(NOT SAISEI_PRECOMPILED_HEADERS)
    return()
  endif()
  string(TOUPPER "${level}" level)
  target_precompile_headers(${target} PRIVATE ${SAISEI_PCH_${level}})
endfunction()
