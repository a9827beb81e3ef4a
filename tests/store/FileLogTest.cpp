/*
 * Exercises FileLog on real files: the default path, the line format, recreation after deletion,
 * concurrent writers and a place that cannot be written. Messages are queued by write, so a test
 * reads the file only after flush or after the log has been destroyed. TempHome supplies the root
 * folder under which the paths lie, and the helpers here split the text into lines and match the
 * time stamp.
 */
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "FileLog.h"
#include "StoreTesting.h"

using namespace zanifa;
using namespace zanifa::testing;

namespace {

class FileLogTest : public TempHome {};

// A final line break adds no empty element: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// The stamp takes 20 characters and the space one more, hence the substr(21) below; group 1 is the
// message.
const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z (.*))");

TEST_F(FileLogTest, DefaultPathFollowsXdgStateHome) {
    EXPECT_EQ(FileLog::defaultPath(), root + "/state/zanifa/zanifa.log");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    EXPECT_EQ(FileLog::defaultPath(), root + "/home/.local/state/zanifa/zanifa.log");
}

TEST_F(FileLogTest, FirstWriteCreatesAPrivateFolderAndOneLine) {
    const std::string path = FileLog::defaultPath();
    {
        FileLog log;
        EXPECT_EQ(log.path(), path);
        log.write("tap installed");
        log.flush();
        std::string text = readFile(path);
        std::smatch m;
        // regex_match covers the whole file, so a second line or a missing line break fails as
        // well.
        ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z) tap installed\n)")))
            << text;
        // The stamp is the current UTC time.
        std::time_t now = std::time(nullptr);
        std::tm tm {};
        gmtime_r(&now, &tm);
        char year[8];
        std::strftime(year, sizeof year, "%Y", &tm);
        EXPECT_EQ(m[1].str().substr(0, 4), year);
    }
    // Also where local time is hours away from it.
    setenv("TZ", "UTC-9", 1);
    // In POSIX notation UTC-9 lies nine hours east of UTC. A stamp in local time would be 32400
    // seconds past the upper bound checked below.
    tzset();
    {
        FileLog log;
        std::time_t before = std::time(nullptr);
        log.write("zone");
        log.flush();
        std::time_t after = std::time(nullptr);
        std::smatch m;
        std::string text = readFile(path);
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z zone\n)"))) << text;
        std::tm stamp {};
        // tm counts years from 1900 and months from zero, so 2024-03 becomes 124 and 2.
        stamp.tm_year = std::stoi(m[1]) - 1900;
        stamp.tm_mon = std::stoi(m[2]) - 1;
        stamp.tm_mday = std::stoi(m[3]);
        stamp.tm_hour = std::stoi(m[4]);
        stamp.tm_min = std::stoi(m[5]);
        stamp.tm_sec = std::stoi(m[6]);
        // timegm reads the fields as UTC whatever TZ says; mktime would apply the zone just set.
        std::time_t written = timegm(&stamp);
        EXPECT_GE(written, before);
        EXPECT_LE(written, after);
    }
    setenv("TZ", "UTC", 1);
    tzset();
    struct stat st {};
    ASSERT_EQ(stat((root + "/state/zanifa").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileLogTest, AppendsAndRecreatesADeletedFile) {
    FileLog log(root + "/state/zanifa/zanifa.log");
    log.write("one");
    log.write("two\nlines");
    log.flush();
    auto l = lines(readFile(log.path()));
    // Two messages make three lines because the second one contains a line break, and only its
    // first part carries a stamp.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(std::regex_match(l[0], stamped));
    EXPECT_EQ(l[0].substr(21), "one");
    EXPECT_EQ(l[1].substr(21), "two");
    EXPECT_EQ(l[2], "lines") << "a message with a line break is written as it comes";

    // The folder goes while the log object is still in use; the next write has to bring back both
    // folder and file, holding just the new message.
    std::filesystem::remove_all(root + "/state");
    log.write("again");
    log.flush();
    l = lines(readFile(log.path()));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].substr(21), "again");
}

TEST_F(FileLogTest, ManyThreadsWriteWholeLines) {
    constexpr int threads = 8, perThread = 200;
    const std::string filler(300, 'x');
    {
        FileLog log;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop goes on changing it; the rest is captured by reference
            // and outlives the threads, which are joined below.
            pool.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    log.write("t" + std::to_string(t) + " " + std::to_string(i) + " " + filler);
            });
        }
        for (auto& th : pool) th.join();
    }  // the destructor writes what is queued
    auto l = lines(readFile(FileLog::defaultPath()));
    ASSERT_EQ(l.size(), static_cast<size_t>(threads * perThread));
    std::set<std::string> seen;
    // The message number expected next from each thread. Lines of different threads may interleave
    // freely, but each thread's own must count 0, 1, 2 and so on.
    std::vector<int> next(threads, 0);
    const std::regex body(R"(t(\d+) (\d+) x{300})");
    for (const auto& line : l) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
        std::string message = m[1];
        std::smatch b;
        ASSERT_TRUE(std::regex_match(message, b, body)) << message;
        int t = std::stoi(b[1]), i = std::stoi(b[2]);
        EXPECT_EQ(i, next[t]++) << "each thread's lines keep their order";
        seen.insert(message);
    }
    // 8 threads with 200 messages make 1600 distinct texts; together with the line count this
    // rules out lost and repeated messages.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST_F(FileLogTest, UnwritablePlaceIsSilent) {
    // A regular file in the folder's place makes creating the path fail even for root, which
    // missing permissions would not.
    writeFile(root + "/state/blocker", "a file where the folder should be");
    FileLog log(root + "/state/blocker/zanifa.log");
    log.write("lost");
    log.flush();
    EXPECT_EQ(readFile(root + "/state/blocker"), "a file where the folder should be");
}

}  // namespace
