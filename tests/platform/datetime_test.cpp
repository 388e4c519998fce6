/*
 * Checks that dateTimeText() puts one blank between date and time and drops the time at exactly
 * midnight.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

namespace dsl {
namespace {

std::tm at(int hour, int minute, int second)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The tests run under de_DE.UTF-8, whose %x is "22.12.2026" and %X "14:05:09".
TEST(DateTime, ShortDateBlankLongTimeAndDateAloneAtMidnight)
{
    EXPECT_EQ(dateTimeText(at(14, 5, 9)), "22.12.2026 14:05:09");
    EXPECT_EQ(dateTimeText(at(0, 0, 0)), "22.12.2026");
    // One second past midnight brings the time back.
    EXPECT_EQ(dateTimeText(at(0, 0, 1)), "22.12.2026 00:00:01");
    EXPECT_EQ(dateTimeText(at(0, 1, 0)), "22.12.2026 00:01:00");
    EXPECT_EQ(dateTimeText(at(12, 0, 0)), "22.12.2026 12:00:00");
}

}  // namespace
}  // namespace dsl
