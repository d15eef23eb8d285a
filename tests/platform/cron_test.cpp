// Cron expressions and the scheduler, on a clock moved by hand.

#include "core/app_error.h"
#include "platform/cron_expression.h"
#include "platform/cron_scheduler.h"

#include "manual_clock.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

TEST(CronExpressionTest, MatchesFieldByField) {
  struct Case {
    const char* expression;
    const char* time;  // local
    bool matches;
  };
  const Case cases[] = {
      {"* * * * *", "2026-03-04T10:17:42", true},
      {"*/5 * * * *", "2026-03-04T10:15:00", true},
      {"*/5 * * * *", "2026-03-04T10:16:00", false},
      {"0 * * * *", "2026-03-04T11:00:59", true},  // the whole minute matches
      {"0 * * * *", "2026-03-04T11:01:00", false},
      {"1,2,30-32 * * * *", "2026-03-04T11:31:00", true},
      {"1,2,30-32 * * * *", "2026-03-04T11:33:00", false},
      {"10-20/5 8-9 * * *", "2026-03-04T09:15:00", true},
      {"10-20/5 8-9 * * *", "2026-03-04T09:16:00", false},
      {"10-20/5 8-9 * * *", "2026-03-04T10:15:00", false},
      {"0 12 1 1 *", "2026-01-01T12:00:00", true},
      {"0 12 1 1 *", "2026-02-01T12:00:00", false},
      {"* * * * 0", "2026-03-08T00:00:00", true},  // a Sunday
      {"* * * * 7", "2026-03-08T00:00:00", true},  // 7 is Sunday too
      {"* * * * 1-5", "2026-03-08T00:00:00", false},
      // both day fields restricted: either day matches
      {"0 0 13 * 5", "2026-03-13T00:00:00", true},  // Friday the 13th
      {"0 0 13 * 5", "2026-03-06T00:00:00", true},  // a Friday
      {"0 0 13 * 5", "2026-04-13T00:00:00", true},  // a Monday the 13th
      {"0 0 13 * 5", "2026-03-07T00:00:00", false},
      // one restricted: both must hold
      {"0 0 * * 5", "2026-03-07T00:00:00", false},
      // six fields: seconds first
      {"*/10 * * * * *", "2026-03-04T10:00:20", true},
      {"*/10 * * * * *", "2026-03-04T10:00:21", false},
      {"30 0 9 * * *", "2026-03-04T09:00:30", true},
  };
  for (const Case& c : cases) {
    const CronExpression e = CronExpression::parse(QString::fromLatin1(c.expression));
    EXPECT_EQ(e.matches(at(c.time)), c.matches) << c.expression << " at " << c.time;
  }
}

TEST(CronExpressionTest, RefusesWhatIsNoSchedule) {
  const char* bad[] = {"",          "* * * *",     "* * * * * * *", "60 * * * *",  "* 24 * * *",
                       "* * 0 * *", "* * * 13 *",  "* * * * 8",     "5-1 * * * *", "*/0 * * * *",
                       "5/10 * * * *", "a * * * *", "-1 * * * *",   "1,,2 * * * *", "+5 * * * *",
                       "1-2-3 * * * *", "* * * JAN *"};
  for (const char* text : bad) EXPECT_THROW(CronExpression::parse(QString::fromLatin1(text)), AppError) << text;
}

TEST(CronSchedulerTest, EveryFifthMinuteFiresOncePerMatchingMinute) {
  auto clock = std::make_shared<test::ManualClock>(at("2026-03-04T09:58:30"));
  CronScheduler scheduler(clock);
  QList<int> minutes;
  scheduler.schedule(CronExpression::parse("*/5 * * * *"), [&] { minutes.append(clock->now().time().minute()); });
  clock->runUntil(at("2026-03-04T10:31:10"));
  EXPECT_EQ(minutes, (QList<int>{0, 5, 10, 15, 20, 25, 30}));
  // It woke at each minute start, not more often.
  EXPECT_EQ(clock->pendingWake(), at("2026-03-04T10:32:00"));
}

TEST(CronSchedulerTest, ASecondsFieldWakesEverySecond) {
  auto clock = std::make_shared<test::ManualClock>(at("2026-03-04T10:00:00"));
  CronScheduler scheduler(clock);
  int everyTen = 0;
  int everyMinute = 0;
  scheduler.schedule(CronExpression::parse("*/10 * * * * *"), [&] { ++everyTen; });
  scheduler.schedule(CronExpression::parse("* * * * *"), [&] { ++everyMinute; });
  clock->runUntil(at("2026-03-04T10:02:00"));
  EXPECT_EQ(everyTen, 12);   // 10:00:10 .. 10:02:00
  EXPECT_EQ(everyMinute, 3);  // 10:00, 10:01, 10:02: once per minute, though woken each second
}

TEST(CronSchedulerTest, AClockJumpFiresNoBurst) {
  auto clock = std::make_shared<test::ManualClock>(at("2026-03-04T10:00:30"));
  CronScheduler scheduler(clock);
  QList<QDateTime> fired;
  scheduler.schedule(CronExpression::parse("* * * * *"), [&] { fired.append(clock->now()); });

  // Asleep for three hours: one wake-up, one run for the minute woken into.
  clock->jumpTo(at("2026-03-04T13:00:05"));
  EXPECT_EQ(fired, (QList<QDateTime>{at("2026-03-04T13:00:05")}));
  // Then on as usual, from the next minute start.
  EXPECT_EQ(clock->pendingWake(), at("2026-03-04T13:01:00"));
  clock->runUntil(at("2026-03-04T13:02:00"));
  EXPECT_EQ(fired.size(), 3);
}

TEST(CronSchedulerTest, IdleWithoutTasksAndCancelledTasksStop) {
  auto clock = std::make_shared<test::ManualClock>(at("2026-03-04T10:00:00"));
  CronScheduler scheduler(clock);
  EXPECT_FALSE(clock->pendingWake());
  int runs = 0;
  const auto id = scheduler.schedule(CronExpression::parse("* * * * *"), [&] { ++runs; });
  EXPECT_TRUE(clock->pendingWake());
  clock->runUntil(at("2026-03-04T10:02:00"));
  EXPECT_EQ(runs, 2);
  scheduler.cancel(id);
  EXPECT_FALSE(clock->pendingWake());  // nothing left: no timer at all
  clock->runUntil(at("2026-03-04T10:10:00"));
  EXPECT_EQ(runs, 2);
}

}  // namespace
