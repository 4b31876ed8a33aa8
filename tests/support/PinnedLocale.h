#pragma once

// main() for the suites that check texts with a decimal point: they run under the C locale,
// whatever the machine's is, so a user's locale cannot fail them. A child run that a suite
// starts to test a locale of its own (SAISEI_TEST_LOCALE_CHILD) keeps the one it was given.

#include <QApplication>
#include <QtTest>

#define SAISEI_TEST_MAIN_PINNED_LOCALE(TestObject)                                              \
    int main(int argc, char *argv[])                                                           \
    {                                                                                          \
        if (!qEnvironmentVariableIsSet("SAISEI_TEST_LOCALE_CHILD"))                            \
            qputenv("LC_ALL", "C.UTF-8");                                                      \
        QApplication app(argc, argv);                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
        TestObject test;                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&test, argc, argv);                                                \
    }
