#include "app/ApplicationTitle.h"
#include "app/Main.h"

#include <QtTest>

class TestApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data();
    void title();
};

void TestApp::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dots") << "C:/x/VIEWER.Release.EXE" << "Viewer";
    QTest::newRow("no dot") << "/usr/bin/SAISEI" << "Saisei";
}

void TestApp::title()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(applicationTitleFromPath(path), expected);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
