/*
 * Keeps a count and a total response time for the current local day in the settings, holds the
 * last edit in memory, and turns both into English or Russian text. Recording updates the edit and
 * the counters under one lock, releases it, and then calls the notifier. Reading takes the same
 * lock and treats counters stored under another day as empty, so nothing has to run at midnight.
 */
#include "Stats.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "L10n.h"
#include "Plural.h"
#include "Prefs.h"

namespace zanifa {
namespace Stats {
namespace {

struct State {
    std::mutex lock;  // guards last and the three counter keys
    std::optional<LastEdit> last;
    std::mutex notifierLock;
    std::function<void()> notifier;
};

// The object is never deleted, so a thread that is still recording while the program exits finds
// its locks intact.
State& state() {
    static State* s = new State;
    return *s;
}

// Counters far beyond any real use (a hand-edited or damaged file) are held to these, so sums
// stay finite and averages sane.
constexpr int64_t maxCount = 1'000'000'000;
constexpr int64_t maxMs = 24LL * 3600 * 1000;
// This is 1'000'000'000'000, so adding one more edit of at most 86'400'000 ms cannot overflow
// int64_t before the result is capped.
constexpr int64_t maxTotalMs = maxCount * 1000;

int64_t clamped(std::optional<int64_t> v, int64_t most) { return std::clamp<int64_t>(v.value_or(0), 0, most); }

}  // namespace

std::string dayKey(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm {};
    localtime_r(&secs, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

void record(const std::string& before, const std::string& after, int64_t ms) {
    State& s = state();
    {
        // Held across the settings update too, so a reader cannot see the new last edit beside the
        // old counters.
        std::lock_guard<std::mutex> g(s.lock);
        auto now = std::chrono::system_clock::now();
        s.last = LastEdit{before, after, now, ms};
        const std::string today = dayKey(now);
        Prefs::update([&](nlohmann::json& o) {
            auto day = o.find("statsDay");
            // The type test comes before get, which throws when the stored value is not a string.
            // A missing, malformed or different day restarts both counters at zero before they are
            // read below.
            if (day == o.end() || !day->is_string() || day->get<std::string>() != today) {
                o["statsDay"] = today;
                o["statsCount"] = 0;
                o["statsTotalMs"] = 0;
            }
            auto counter = [&](const char* key, int64_t most) -> int64_t {
                auto it = o.find(key);
                if (it == o.end() || !it->is_number_integer()) return 0;
                // JSON integers may be unsigned and larger than int64_t can hold. Converted
                // directly, such a value could turn negative and be clamped to 0, so it is
                // compared as unsigned first and held to the maximum.
                if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(most)) return most;
                return clamped(it->get<int64_t>(), most);
            };
            o["statsCount"] = std::min(counter("statsCount", maxCount) + 1, maxCount);
            o["statsTotalMs"] = std::min(counter("statsTotalMs", maxTotalMs) + std::clamp<int64_t>(ms, 0, maxMs), maxTotalMs);
        });
    }
    // The hook is copied under its own lock and called with no lock held, so it may call today()
    // or setNotifier() without a deadlock.
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> g(s.notifierLock);
        notify = s.notifier;
    }
    if (notify) notify();
}

std::optional<LastEdit> last() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.last;
}

TodayStats today() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (Prefs::getString("statsDay") != dayKey(std::chrono::system_clock::now())) return {};
    int64_t count = clamped(Prefs::getInt("statsCount", 0), maxCount);
    if (count <= 0) return {};
    // The count is at least 1 here, so the division is defined. It rounds down: 3 edits totalling
    // 2500 ms give 833.
    return {count, std::min(clamped(Prefs::getInt("statsTotalMs", 0), maxTotalMs) / count, maxMs)};
}

void setNotifier(std::function<void()> notifier) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.notifierLock);
    s.notifier = std::move(notifier);
}

// Clears the in-memory edit alone; the stored counters and the notifier stay as they are.
void resetForTesting() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.last.reset();
}

}  // namespace Stats

std::string pluralEdits(int64_t n) {
    return plural(n, {"edit", "", "", "edits"}, {"правка", "правки", "правок", "правки"});
}

std::string todayText(TodayStats today) {
    if (today.count == 0) return L10n::pick("Today: no edits yet", "Сегодня: пока нет правок");
    std::string avg = std::to_string(today.avgMs);
    if (L10n::isRu()) return "Сегодня: " + pluralEdits(today.count) + " · средний ответ " + avg + " мс";
    return "Today: " + pluralEdits(today.count) + " · average response " + avg + " ms";
}

std::string agoText(std::chrono::system_clock::time_point t) {
    return agoText(t, std::chrono::system_clock::now());
}

std::string agoText(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now) {
    const bool ru = L10n::isRu();
    // A point in the future gives a negative difference and so ends here as well.
    if (now - t < std::chrono::seconds(45)) return ru ? "только что" : "just now";

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(ru ? "ru_RU" : "en_US");
    // The largest calendar unit in which the two points differ, as whole units, in local time.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status)) return ru ? "только что" : "just now";
    auto toUDate = [](std::chrono::system_clock::time_point p) {
        return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(p.time_since_epoch()).count());
    };
    cal->setTime(toUDate(t), status);
    const UDate target = toUDate(now);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    const Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},       {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // The largest unit with a difference wins. From 10:00 to 12:30 on one day, year, month, week
    // and day give 0 and hour gives 2, so the loop stops with amount 2 and the hour unit. If all
    // are 0, the amount stays at 0 seconds.
    for (const Step& step : steps) {
        // fieldDifference also moves the calendar forward by the amount it returns. A result of 0
        // leaves it at the starting point, so the next smaller unit is still measured from there.
        int32_t d = cal->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) break;
        if (d != 0) {
            amount = d;
            unit = step.unit;
            break;
        }
    }
    if (U_FAILURE(status)) return ru ? "только что" : "just now";

    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) return ru ? "только что" : "just now";
    icu::UnicodeString text;
    // A negative offset means the past, so 2 hours becomes -2 and reads "2 hours ago". The numeric
    // form keeps "1 day ago" where the other ICU call would say "yesterday".
    formatter.formatNumeric(-static_cast<double>(amount), unit, text, status);
    if (U_FAILURE(status)) return ru ? "только что" : "just now";
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace zanifa
