#pragma once

// Waits for the suites that drive the real engine, a real window or another process.
//
// QTRY_VERIFY and QTRY_COMPARE give up after 5 s. These suites wait for real decoding, real
// windows and real processes, on build machines shared with other jobs, and in the sanitizer
// build several times slower: the start of a playback took 0.5-0.7 s on a quiet machine and up
// to 14 s on a loaded one under the sanitizers. A wait ends as soon as its condition holds, so
// a longer limit costs a passing run nothing; it only makes a failing one slower to say so.
// LONG_TRY_* are QTRY_* with that limit; QTRY_* keep Qt's own.

#include <QTest>

namespace TestWaits {
inline constexpr int LimitMs = 30000;
}

#define LONG_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestWaits::LimitMs)
#define LONG_TRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestWaits::LimitMs)
#define LONG_TRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestWaits::LimitMs)
