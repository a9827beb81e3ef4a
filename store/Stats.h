#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zanifa {

// One finished edit.
struct LastEdit {
    std::string before;
    std::string after;
    std::chrono::system_clock::time_point date;
    int64_t ms = 0;
    bool operator==(const LastEdit&) const = default;
};

struct TodayStats {
    int64_t count = 0;
    int64_t avgMs = 0;
    bool operator==(const TodayStats&) const = default;
};

// Today's edit count and response time, kept in the settings ("statsDay", "statsCount",
// "statsTotalMs"), and the last edit, kept in memory only.
namespace Stats {

inline constexpr const char* changedNotification = "ZanifaStatsChanged";

// Records an edit now. Safe from any thread.
void record(const std::string& before, const std::string& after, int64_t ms);
std::optional<LastEdit> last();
TodayStats today();

// Called after every record, outside the statistics lock, on the recording thread. The UI side
// installs a hook that posts the change notification to its main thread.
void setNotifier(std::function<void()> notifier);

// The local calendar day of a point in time as "YYYY-MM-DD".
std::string dayKey(std::chrono::system_clock::time_point t);

// Forgets the last edit (tests start from a fresh launch).
void resetForTesting();

}  // namespace Stats

// "1 edit", "3 edits" / "1 правка", "3 правки", "5 правок".
std::string pluralEdits(int64_t n);
// The Overview pane's one-line summary of today.
std::string todayText(TodayStats today);
// How long ago the point in time was, in the current language ("just now" below 45 s).
std::string agoText(std::chrono::system_clock::time_point t);
std::string agoText(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now);

}  // namespace zanifa
