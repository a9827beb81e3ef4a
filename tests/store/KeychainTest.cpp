#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Keychain.h"

extern char** environ;

using namespace zanifa;
using namespace std::chrono;

namespace {

// Each test runs in its own process under ctest, so the environment a test sets is the one its
// first key store call sees.

std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

bool underTestSession() { return std::getenv("ZANIFA_TEST_DISPLAY") != nullptr; }

#define REQUIRE_KEYRING()                                                                       \
    if (!underTestSession()) GTEST_SKIP() << "needs the private bus and keyring of scripts/run-tests.sh"

const char* lookupCommand = "secret-tool lookup service app.zanifa.Zanifa account api-key 2>/dev/null";

int itemCount() {
    std::string out = run("secret-tool search --all service app.zanifa.Zanifa account api-key 2>&1");
    int count = 0;
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        count += out[at] == '[';
        if (out.find('\n', at) == std::string::npos) break;
    }
    return count;
}

TEST(KeychainTest, StoresAndReadsBackKeys) {
    REQUIRE_KEYRING();
    for (const std::string& key : {std::string("sk-or-v1-0123456789abcdef"), std::string("ключ-🔑-ü"), std::string(500, 'k')}) {
        Keychain::set(key);
        EXPECT_EQ(Keychain::get(), key);
        EXPECT_EQ(run(lookupCommand), key) << "the item is the one secret-tool finds";
    }
    Keychain::set("");
    EXPECT_EQ(Keychain::get(), "");
    EXPECT_EQ(itemCount(), 0);
}

TEST(KeychainTest, SettingTwiceLeavesOneItemWithTheSecondValue) {
    REQUIRE_KEYRING();
    Keychain::set("first");
    Keychain::set("second");
    EXPECT_EQ(Keychain::get(), "second");
    EXPECT_EQ(itemCount(), 1);
    std::string listing = run("secret-tool search --all service app.zanifa.Zanifa account api-key 2>&1");
    EXPECT_NE(listing.find("label = Zanifa API key"), std::string::npos) << listing;
    Keychain::set("");
}

TEST(KeychainTest, ReadsAnItemStoredByAnotherTool) {
    REQUIRE_KEYRING();
    Keychain::set("");
    run("printf 'from-secret-tool' | secret-tool store --label=other service app.zanifa.Zanifa account api-key");
    EXPECT_EQ(Keychain::get(), "from-secret-tool") << "the schema name is not matched";
    Keychain::set("mine");
    EXPECT_EQ(itemCount(), 1);
    Keychain::set("");
}

TEST(KeychainTest, AsyncCallsRunInOrderOffTheCallingThread) {
    REQUIRE_KEYRING();
    const auto caller = std::this_thread::get_id();
    std::promise<void> stored;
    std::promise<std::pair<std::string, std::thread::id>> read;
    Keychain::setAsync("async-key", [&] { stored.set_value(); });
    Keychain::getAsync([&](std::string key) { read.set_value({key, std::this_thread::get_id()}); });
    auto storedDone = stored.get_future();
    auto readDone = read.get_future();
    ASSERT_EQ(storedDone.wait_for(seconds(5)), std::future_status::ready);
    ASSERT_EQ(readDone.wait_for(seconds(5)), std::future_status::ready);
    auto [key, thread] = readDone.get();
    EXPECT_EQ(key, "async-key");
    EXPECT_NE(thread, caller);
    Keychain::set("");
}

// Both operations give up within a second and report nothing.
void expectQuietFailure() {
    auto start = steady_clock::now();
    EXPECT_EQ(Keychain::get(), "");
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    start = steady_clock::now();
    Keychain::set("never-stored");
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    EXPECT_EQ(Keychain::get(), "");

    std::promise<std::string> read;
    Keychain::getAsync([&](std::string key) { read.set_value(key); });
    auto done = read.get_future();
    ASSERT_EQ(done.wait_for(seconds(2)), std::future_status::ready);
    EXPECT_EQ(done.get(), "");
}

TEST(KeychainNoServiceTest, BusAddressToAMissingSocket) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zanifa-test-bus", 1);
    expectQuietFailure();
}

TEST(KeychainNoServiceTest, NoBusAddressAndNoRuntimeBus) {
    char dir[] = "/tmp/zanifa-runtime.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir, 1);
    expectQuietFailure();
    rmdir(dir);
}

TEST(KeychainNoServiceTest, AutolaunchAddressIsNotUsed) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "autolaunch:", 1);
    expectQuietFailure();
}

TEST(KeychainNoServiceTest, APeerThatNeverAnswers) {
    char dir[] = "/tmp/zanifa-hung.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/bus";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 16), 0);  // connections queue, nobody ever accepts them
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    expectQuietFailure();
    close(fd);
    std::filesystem::remove_all(dir);
}

struct Spawned {
    pid_t pid = -1;
    std::string firstLine;
};

// Starts a program with extra environment entries, optionally feeding its standard input and
// reading the first line of its standard output.
Spawned spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& input,
              bool readLine) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (readLine) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Spawned s;
    int rc = posix_spawnp(&s.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    if (readLine) {
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') s.firstLine += c;
    }
    close(out[0]);
    return s;
}

void stop(const Spawned& s) {
    if (s.pid <= 0) return;
    kill(s.pid, SIGTERM);
    waitpid(s.pid, nullptr, 0);
}

bool nameHasOwner(const std::string& name) {
    std::string reply = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:" + name + " 2>&1");
    return reply.find("boolean true") != std::string::npos;
}

// A private bus whose address this process and its children use from now on.
Spawned startBus() {
    Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, "", true);
    if (!bus.firstLine.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine.c_str(), 1);
    return bus;
}

// A bus on which nobody owns the Secret Service name; the bus could activate gnome-keyring from
// its service files, and asking must not make it do so.
TEST(KeychainNoServiceTest, BusWithoutTheServiceStartsNoDaemon) {
    Spawned bus = startBus();
    ASSERT_FALSE(bus.firstLine.empty());
    expectQuietFailure();
    EXPECT_FALSE(nameHasOwner("org.freedesktop.secrets"));
    stop(bus);
}

// Without an address, the bus at $XDG_RUNTIME_DIR/bus is the session bus.
TEST(KeychainNoServiceTest, RuntimeDirectoryBusIsUsedWithoutAnAddress) {
    char dir[] = "/tmp/zanifa-runtime.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string runtime(dir);
    Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus",
                         "--print-address=1"},
                        {}, "", true);
    ASSERT_FALSE(bus.firstLine.empty());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    expectQuietFailure();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine.c_str(), 1);
    EXPECT_FALSE(nameHasOwner("org.freedesktop.secrets"));
    // Unique names are handed out in order: this query's name tells that the key store
    // connected to this bus before it.
    std::string reply = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetId 2>&1; dbus-send --session --print-reply --dest=org.freedesktop.DBus "
        "/org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>&1");
    auto at = reply.rfind("string \":1.");
    ASSERT_NE(at, std::string::npos) << reply;
    EXPECT_GE(std::stoi(reply.substr(at + 11)), 3) << reply;
    stop(bus);
    std::filesystem::remove_all(runtime);
}

// A keyring of its own on a private bus, so locking it disturbs no other test.
TEST(KeychainNoServiceTest, LockedCollectionReadsAsNoKeyAndPromptsNothing) {
    char dir[] = "/tmp/zanifa-keyring.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home(dir);
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    Spawned bus = startBus();
    ASSERT_FALSE(bus.firstLine.empty());
    Spawned keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                            {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home + "/run"},
                            "pw", false);
    ASSERT_GT(keyring.pid, 0);
    bool up = false;
    for (int i = 0; i < 100 && !(up = nameHasOwner("org.freedesktop.secrets")); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(up) << "gnome-keyring-daemon did not come up";

    Keychain::set("before-lock");
    ASSERT_EQ(Keychain::get(), "before-lock");
    std::string locked = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login 2>&1");
    ASSERT_NE(locked.find("/org/freedesktop/secrets/collection/login"), std::string::npos) << locked;

    expectQuietFailure();
    EXPECT_FALSE(nameHasOwner("org.gnome.keyring.SystemPrompter")) << "no unlock prompt was asked for";

    stop(keyring);
    stop(bus);
    std::filesystem::remove_all(home);
}

}  // namespace
