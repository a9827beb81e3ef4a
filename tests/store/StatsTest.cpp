/*
 * Exercises the daily edit statistics: plural and relative-time wording in two languages, the
 * local day key, and the counters kept in Prefs. Stats::record adds an edit's duration to the
 * day's total, Stats::today gives the count and the average, and Stats::last returns the latest
 * edit, which is not persisted. Some tests write the Prefs keys directly to stand for another day
 * or damaged data, then read the outcome through Stats. The last ones cover the notifier and
 * concurrent writers, including a second process.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "Prefs.h"
#include "Stats.h"
#include "StoreTesting.h"

using namespace zanifa;
using namespace zanifa::testing;
using namespace std::chrono;

namespace {

class StatsTest : public TempHome {
protected:
    void TearDown() override {
        // The notifier is dropped first: it may hold references to locals of the test body, which
        // has returned by now.
        Stats::setNotifier({});
        TempHome::TearDown();
    }
};

TEST(PluralEditsTest, BothLanguages) {
    struct Case {
        int64_t n;
        const char* en;
        const char* ru;
    };
    // Russian has three forms chosen by the last digits: 1, 21 and 101 take the first, 2 to 4 and
    // 22 the second, 0, 5, 11, 12 and 14 the third. 111 and 112 are there because their last two
    // digits outrank the last one.
    const Case cases[] = {
        {0, "0 edits", "0 правок"},     {1, "1 edit", "1 правка"},      {2, "2 edits", "2 правки"},
        {3, "3 edits", "3 правки"},     {4, "4 edits", "4 правки"},     {5, "5 edits", "5 правок"},
        {11, "11 edits", "11 правок"},  {12, "12 edits", "12 правок"},  {14, "14 edits", "14 правок"},
        {21, "21 edits", "21 правка"},  {22, "22 edits", "22 правки"},  {101, "101 edits", "101 правка"},
        {111, "111 edits", "111 правок"}, {112, "112 edits", "112 правок"}, {1000000, "1000000 edits", "1000000 правок"},
    };
    for (const auto& c : cases) {
        {
            LangGuard g(Lang::en);
            EXPECT_EQ(pluralEdits(c.n), c.en);
        }
        LangGuard g(Lang::ru);
        EXPECT_EQ(pluralEdits(c.n), c.ru);
    }
}

TEST(TodayTextTest, BothLanguages) {
    LangGuard g(Lang::en);
    EXPECT_EQ(todayText({0, 0}), "Today: no edits yet");
    EXPECT_EQ(todayText({3, 1833}), "Today: 3 edits · average response 1833 ms");
    EXPECT_EQ(todayText({1, 7}), "Today: 1 edit · average response 7 ms");
    L10n::setForced(Lang::ru);
    EXPECT_EQ(todayText({0, 0}), "Сегодня: пока нет правок");
    EXPECT_EQ(todayText({3, 1833}), "Сегодня: 3 правки · средний ответ 1833 мс");
    EXPECT_EQ(todayText({21, 900}), "Сегодня: 21 правка · средний ответ 900 мс");
}

TEST(AgoTextTest, RelativePhrasesInBothLanguages) {
    // A fixed "now" in the middle of a month keeps calendar units unambiguous.
    const auto now = system_clock::from_time_t(1742000000);  // 2025-03-15T00:53:20Z
    struct Case {
        seconds ago;
        const char* en;
        const char* ru;
    };
    // Below 45 seconds, and for a time in the future such as the -600 row, the text is "just now".
    // Longer spans use the biggest whole unit, rounded down: 2 hours 59 minutes reads as 2 hours,
    // 400 days as 1 year.
    const Case cases[] = {
        {seconds(0), "just now", "только что"},
        {seconds(10), "just now", "только что"},
        {seconds(44), "just now", "только что"},
        {seconds(-600), "just now", "только что"},
        {seconds(45), "45 seconds ago", "45 секунд назад"},
        {minutes(1), "1 minute ago", "1 минуту назад"},
        {minutes(5), "5 minutes ago", "5 минут назад"},
        {hours(2), "2 hours ago", "2 часа назад"},
        {hours(2) + minutes(59), "2 hours ago", "2 часа назад"},
        {hours(24 * 3), "3 days ago", "3 дня назад"},
        {hours(24 * 14), "2 weeks ago", "2 недели назад"},
        {hours(24 * 400), "1 year ago", "1 год назад"},
    };
    for (const auto& c : cases) {
        {
            LangGuard g(Lang::en);
            EXPECT_EQ(agoText(now - c.ago, now), c.en) << c.ago.count();
        }
        LangGuard g(Lang::ru);
        EXPECT_EQ(agoText(now - c.ago, now), c.ru) << c.ago.count();
    }
    LangGuard g(Lang::en);
    EXPECT_EQ(agoText(system_clock::now() - seconds(10)), "just now");
}

TEST(DayKeyTest, LocalCalendarDay) {
    const auto t = system_clock::from_time_t(1741995000);  // 2025-03-14T23:30:00Z
    // Relies on the process starting in a zone such as UTC, where this instant still falls on the
    // 14th.
    EXPECT_EQ(Stats::dayKey(t), "2025-03-14");
    setenv("TZ", "Asia/Tokyo", 1);
    // tzset makes the C library reread TZ. Tokyo is nine hours ahead, so the same instant is 08:30
    // on the 15th there.
    tzset();
    EXPECT_EQ(Stats::dayKey(t), "2025-03-15") << "days turn over at local midnight";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Stats::dayKey(system_clock::from_time_t(0)), "1970-01-01");
}

TEST_F(StatsTest, RecordCountsTodayAndKeepsTheLastEdit) {
    EXPECT_EQ(Stats::last(), std::nullopt);
    EXPECT_EQ(Stats::today(), (TodayStats{0, 0}));
    const auto start = system_clock::now();
    Stats::record("a", "b", 1000);
    Stats::record("c", "d", 2000);
    Stats::record("привет дила", "привет дела", 2500);
    // (1000 + 2000 + 2500) / 3 is 1833.3, cut to 1833.
    EXPECT_EQ(Stats::today(), (TodayStats{3, 1833}));
    auto last = Stats::last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->before, "привет дила");
    EXPECT_EQ(last->after, "привет дела");
    EXPECT_EQ(last->ms, 2500);
    EXPECT_GE(last->date, start);
    EXPECT_LE(last->date, system_clock::now());
    EXPECT_EQ(Prefs::getString("statsDay"), Stats::dayKey(system_clock::now()));
    EXPECT_EQ(Prefs::getInt("statsCount", 0), 3);
    EXPECT_EQ(Prefs::getInt("statsTotalMs", 0), 5500);

    // A restart forgets the last edit but keeps today's counters.
    Stats::resetForTesting();
    Prefs::resetForTesting();
    EXPECT_EQ(Stats::last(), std::nullopt);
    EXPECT_EQ(Stats::today(), (TodayStats{3, 1833}));
}

TEST_F(StatsTest, AnotherDaysCountersReadAsNoneAndResetOnTheNextRecord) {
    // Yesterday's key makes the stored 7 edits and 7000 ms stale. Today reads as zero, and the
    // next record starts again at 1 edit and 300 ms instead of reaching 8 and 7300, while an
    // unrelated setting such as model is left alone.
    Prefs::set("statsDay", Stats::dayKey(system_clock::now() - hours(24)));
    Prefs::set("statsCount", 7);
    Prefs::set("statsTotalMs", 7000);
    Prefs::set("model", "kept");
    EXPECT_EQ(Stats::today(), (TodayStats{0, 0}));
    Stats::record("a", "b", 300);
    EXPECT_EQ(Prefs::getInt("statsCount", 0), 1);
    EXPECT_EQ(Stats::today(), (TodayStats{1, 300}));
    EXPECT_EQ(Prefs::model(), "kept");

    Prefs::set("statsCount", 0);
    EXPECT_EQ(Stats::today(), (TodayStats{0, 0})) << "a zero count is no edits, not a division";
    // A value of the wrong type reads as a count of zero.
    Prefs::set("statsCount", "lots");
    EXPECT_EQ(Stats::today(), (TodayStats{0, 0}));
}

// Counters from a hand-edited or damaged file: never a negative count, an overflowed sum or a
// division by a count that is not positive.
TEST_F(StatsTest, ContrivedCountersAreHeldToSaneRanges) {
    struct Case {
        const char* count;
        const char* totalMs;
        TodayStats today;
        TodayStats afterRecord;  // after one more edit of 500 ms
    };
    // A negative total counts as 0, and so does the -3 in the first row, which therefore becomes 1
    // edit and 9500 ms after the record. The second row holds the count at 1,000,000,000. The
    // fourth caps the average at 86,400,000 ms, which is 24 hours. In the last row the total
    // starts from 0, so 500 / 5 gives 100.
    const Case cases[] = {
        {"-3", "9000", {0, 0}, {1, 9500}},
        {"9223372036854775807", "9223372036854775807", {1'000'000'000, 1'000}, {1'000'000'000, 1'000}},
        {"18446744073709551615", "-5", {0, 0}, {1'000'000'000, 0}},
        {"2", "9223372036854775807", {2, 86'400'000}, {3, 86'400'000}},
        {"4", "-9223372036854775808", {4, 0}, {5, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " / " + c.totalMs);
        Prefs::set("statsDay", Stats::dayKey(system_clock::now()));
        Prefs::set("statsCount", nlohmann::json::parse(c.count));
        Prefs::set("statsTotalMs", nlohmann::json::parse(c.totalMs));
        EXPECT_EQ(Stats::today(), c.today);
        Stats::record("a", "b", 500);
        EXPECT_EQ(Stats::today(), c.afterRecord);
        EXPECT_GE(Prefs::getInt("statsTotalMs", -1), 0);
    }
    Stats::record("a", "b", -20);
    // Neither a negative duration nor the largest int64_t may turn the average negative.
    Stats::record("a", "b", std::numeric_limits<int64_t>::max());
    EXPECT_GE(Stats::today().avgMs, 0);
}

TEST_F(StatsTest, NotifierRunsAfterEveryRecordOutsideTheLock) {
    int calls = 0;
    Stats::setNotifier([&] {
        ++calls;
        // Observers read the statistics straight from the handler.
        EXPECT_EQ(Stats::today().count, calls);
        EXPECT_TRUE(Stats::last());
    });
    Stats::record("a", "b", 1);
    Stats::record("a", "b", 1);
    EXPECT_EQ(calls, 2);
    Stats::setNotifier({});
    Stats::record("a", "b", 1);
    EXPECT_EQ(calls, 2);
}

TEST_F(StatsTest, ThreadsAndAnotherProcessLoseNoEdit) {
    // The helper process records 40 edits in the same settings directory while four threads here
    // add 10 each. An update lost on either side would leave the count under 80; 400 + 800 ms over
    // 80 edits gives the average of 15.
    std::thread other([] { EXPECT_EQ(runWriter({"record", "40"}), 0); });
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([] {
            for (int i = 0; i < 10; ++i) Stats::record("x", "y", 20);
        });
    }
    for (auto& th : pool) th.join();
    other.join();
    EXPECT_EQ(Prefs::getInt("statsCount", 0), 80);
    EXPECT_EQ(Prefs::getInt("statsTotalMs", 0), 40 * 10 + 40 * 20);
    EXPECT_EQ(Stats::today(), (TodayStats{80, 15}));
}

}  // namespace
