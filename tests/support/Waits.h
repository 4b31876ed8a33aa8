#pragma once

// How long the suites that drive the real engine wait for something to happen.
//
// QTRY_VERIFY and QTRY_COMPARE give up after 5 s. These suites wait for real decoding, real
// windows and real processes, on build machines shared with other jobs, and in the sanitizer
// build several times slower: the start of a playback took 0.5-0.7 s on a quiet machine and up
// to 14 s on a loaded one under the sanitizers. A wait ends as soon as its condition holds, so
// a longer limit costs a passing run nothing; it only makes a failing one slower to say so.
// Include this after <QTest>.

#include <QTest>

namespace TestWaits {
inline constexpr int LimitMs = 30000;
}

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestWaits::LimitMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestWaits::LimitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestWaits::LimitMs)
