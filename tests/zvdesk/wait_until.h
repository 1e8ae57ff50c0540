#pragma once
// Waiting for the event loop to bring a value about, as a test assertion.
#include <gtest/gtest.h>

#include <QTest>

// Runs the event loop until actual == expected, for at most 30 s, then
// asserts it: the test fails, and returns, when they still differ. (Qt's
// own QTRY_COMPARE reports to a Qt test run only: under GoogleTest it
// returns from the test, which then passes.)
#define ZV_ASSERT_SOON_EQ(actual, expected)                                  \
    do {                                                                     \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 30000); \
        ASSERT_EQ(actual, expected);                                         \
    } while (false)
