/*
 * Tests Keychain against a real Secret Service and against session buses where the service is
 * missing, locked or mute. The KeychainTest cases use the keyring of the test session and compare
 * what Keychain does with what secret-tool sees from outside. The KeychainNoServiceTest cases set
 * their own bus address, often starting a private dbus-daemon, and expect reads and writes to fail
 * quickly and quietly. That address has to be in place before the process first calls the key
 * store, so each case counts on a process of its own.
 */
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
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Keychain.h"

// POSIX leaves this declaration to the program; spawn copies the inherited environment from it.
extern char** environ;

using namespace zanifa;
using namespace std::chrono;

namespace {

// Each test runs in its own process under ctest, so the environment a test sets is the one its
// first key store call sees.

std::string run(const std::string& command) {
    // Returns whatever was printed, and an empty string when the command could not start; the exit
    // status is not looked at.
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The variable's presence is taken as the sign of a test session, even if its value is empty.
bool underTestSession() { return std::getenv("ZANIFA_TEST_DISPLAY") != nullptr; }

#define REQUIRE_KEYRING()                                                                       \
    if (!underTestSession()) GTEST_SKIP() << "needs the private bus and keyring of scripts/run-tests.sh"

const std::string secretTool = "secret-tool ";
// The attributes common to all items here. The leading space lets it follow a subcommand, and
// narrower attributes such as " provider openai" are appended after it.
const std::string ours = " service app.zanifa.Zanifa account api-key";

std::string lookup(const std::string& attributes) { return run(secretTool + "lookup" + ours + attributes + " 2>/dev/null"); }

// The items secret-tool lists for these attributes, one attribute listing per item.
std::vector<std::string> items(const std::string& attributes = "") {
    // Both output streams are read, so the listing is complete whichever one a detail is printed
    // on.
    std::string out = run(secretTool + "search --all" + ours + attributes + " 2>&1");
    std::vector<std::string> found;
    for (size_t at = out.find('['); at != std::string::npos; at = out.find('[', at + 1)) {
        // An item runs from its opening bracket to the next line that starts with one, and the
        // last item runs to the end. "[/1]\nlabel = a\n[/2]\nlabel = b" gives two.
        size_t end = out.find("\n[", at);
        found.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
}

void clearAll() {
    // Matches on service and account alone, so it removes the items of every provider and host as
    // well as the earlier kind without a provider.
    run(secretTool + "clear" + ours + " 2>/dev/null");
}

// A settings folder of the test's own: the provider in use comes from it.
void useSettings(const std::string& json) {
    // mkdtemp fills in the X characters in place, and the static flag makes that happen once per
    // process; later calls overwrite settings.json in the same folder.
    static char dir[] = "/tmp/zanifa-keychain-config.XXXXXX";
    static const bool made = mkdtemp(dir) != nullptr;
    ASSERT_TRUE(made);
    setenv("XDG_CONFIG_HOME", dir, 1);
    std::filesystem::create_directories(std::string(dir) + "/zanifa");
    std::FILE* f = std::fopen((std::string(dir) + "/zanifa/settings.json").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(json.c_str(), f);
    std::fclose(f);
}

// Polls every 20 ms for three seconds, then tests once more so that a change during the last sleep
// still counts.
bool eventually(const std::function<bool()>& condition) {
    for (auto until = steady_clock::now() + seconds(3); steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return condition();
}

TEST(KeychainTest, StoresAndReadsBackKeys) {
    REQUIRE_KEYRING();
    // Plain ASCII, multi-byte UTF-8 and a long key: each has to come back byte for byte, both here
    // and through secret-tool.
    for (const std::string& key : {std::string("sk-or-v1-0123456789abcdef"), std::string("ключ-🔑-ü"), std::string(500, 'k')}) {
        Keychain::set(Provider::openai, key);
        EXPECT_EQ(Keychain::get(Provider::openai), key);
        EXPECT_EQ(lookup(" provider openai"), key) << "the item is the one secret-tool finds";
    }
    auto listed = items();
    // Three keys were stored in turn and one item remains, so each write replaced the one before.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].find("attribute.host = api.openai.com"), std::string::npos) << listed[0];
    EXPECT_NE(listed[0].find("label = Zanifa API key for api.openai.com"), std::string::npos) << listed[0];
    // Setting an empty key deletes the item rather than storing an empty secret.
    Keychain::set(Provider::openai, "");
    EXPECT_EQ(Keychain::get(Provider::openai), "");
    EXPECT_TRUE(items().empty());
}

TEST(KeychainTest, SettingTwiceLeavesOneItemWithTheSecondValue) {
    REQUIRE_KEYRING();
    Keychain::set(Provider::openrouter, "first");
    Keychain::set(Provider::openrouter, "second");
    EXPECT_EQ(Keychain::get(Provider::openrouter), "second");
    EXPECT_EQ(items().size(), 1u);
    // The keyring outlives this process, so the item is removed for the tests that follow.
    Keychain::set(Provider::openrouter, "");
}

// A key is sent only where it was typed for: each provider has its own, and custom addresses
// one per host.
TEST(KeychainTest, EveryProviderAndCustomHostHasItsOwnKey) {
    REQUIRE_KEYRING();
    clearAll();
    useSettings(R"({"baseURL": "http://10.1.2.3:8000/v1"})");
    // Surrounding spaces, the case of the scheme, the user, the port and the path do not count:
    // what remains of this address is the host 10.1.2.3.
    const auto customA = Keychain::entryOfAddress(" HTTP://user@10.1.2.3:8000/v1/ ");
    // An IPv6 host loses its brackets, leaving fd00::5.
    const auto customB = Keychain::entryOfAddress("https://[fd00::5]:443/v1");
    EXPECT_EQ(customA, (Keychain::Entry{Provider::custom, "10.1.2.3"}));
    EXPECT_EQ(customB, (Keychain::Entry{Provider::custom, "fd00::5"}));
    EXPECT_EQ(Keychain::entryOf(Provider::custom), customA) << "custom takes the stored address's host";
    // The address of a known provider leads to that provider's own entry and not to a custom one.
    EXPECT_EQ(Keychain::entryOfAddress("https://openrouter.ai/api/v1/"), Keychain::entryOf(Provider::openrouter));

    Keychain::set(Provider::openrouter, "sk-or");
    Keychain::set(Provider::openai, "sk-openai");
    Keychain::set(customA, "sk-a");
    EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-or");
    EXPECT_EQ(Keychain::get(Provider::openai), "sk-openai");
    EXPECT_EQ(Keychain::get(Provider::custom), "sk-a");
    // Nothing was stored for this second host, and the key of the first must not stand in for it.
    EXPECT_EQ(Keychain::get(customB), "");
    EXPECT_EQ(Keychain::get(Provider::ollama), "");
    EXPECT_EQ(lookup(" provider custom host 10.1.2.3"), "sk-a");

    Keychain::set(Provider::openai, "");
    EXPECT_EQ(Keychain::get(Provider::openai), "");
    EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-or");
    // Three keys were stored and one deleted; the other two must survive.
    EXPECT_EQ(items().size(), 2u);
    clearAll();
}

TEST(KeychainTest, ReadsAnItemStoredByAnotherTool) {
    REQUIRE_KEYRING();
    clearAll();
    // printf adds no line break, which would otherwise become part of the secret.
    run("printf 'from-secret-tool' | secret-tool store --label=other" + ours + " provider openrouter");
    EXPECT_EQ(Keychain::get(Provider::openrouter), "from-secret-tool") << "the schema name is not matched";
    Keychain::set(Provider::openrouter, "mine");
    // The write replaced the other tool's item although its label differs; a second item would
    // leave two keys for one provider.
    EXPECT_EQ(items().size(), 1u);
    clearAll();
}

// Earlier versions kept one item with service and account only.
TEST(KeychainTest, TheEarlierSingleKeyBecomesTheKeyOfTheProviderInUse) {
    REQUIRE_KEYRING();
    clearAll();
    useSettings(R"({"baseURL": "https://api.openai.com/v1"})");
    run("printf 'sk-earlier' | secret-tool store --label='Zanifa API key'" + ours);
    // Asked first on purpose: a provider that is not in use must not receive the earlier key, and
    // asking must not lose it for the one that is.
    EXPECT_EQ(Keychain::get(Provider::openrouter), "");
    EXPECT_EQ(Keychain::get(Provider::openai), "sk-earlier");
    auto listed = items();
    ASSERT_EQ(listed.size(), 1u) << "the earlier item is gone";
    // The key now sits in an item that names its provider, in place of the one without that
    // attribute.
    EXPECT_NE(listed[0].find("attribute.provider = openai"), std::string::npos) << listed[0];
    clearAll();
}

TEST(KeychainTest, ReadsTheServiceOnceAndFollowsItsChanges) {
    REQUIRE_KEYRING();
    clearAll();
    Keychain::set(Provider::openrouter, "sk-one");
    // Our own write's signals may still be on their way and drop the memory once.
    ASSERT_TRUE(eventually([] { return Keychain::get(Provider::openrouter) == "sk-one"; }));
    // Leaves time for late change signals, so that the next read fills the memory for good and the
    // count taken after it stays still.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-one");
    const int reads = Keychain::serviceReadsForTesting();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Keychain::get(Provider::openrouter), "sk-one");
    EXPECT_EQ(Keychain::serviceReadsForTesting(), reads) << "a cached key is not read again";

    // Deleted by a separate process, so the cached key can go only if the key store notices
    // changes made elsewhere.
    run(secretTool + "clear" + ours + " provider openrouter");
    EXPECT_TRUE(eventually([] { return Keychain::get(Provider::openrouter).empty(); })) << "deleted by another program";
    run("printf 'sk-two' | secret-tool store --label=x" + ours + " provider openrouter");
    EXPECT_TRUE(eventually([] { return Keychain::get(Provider::openrouter) == "sk-two"; })) << "stored by another program";
    clearAll();
}

TEST(KeychainTest, AsyncCallsRunInOrderOffTheCallingThread) {
    REQUIRE_KEYRING();
    const auto caller = std::this_thread::get_id();
    // The callbacks refer to these promises, which therefore have to live until both results are
    // in.
    std::promise<void> stored;
    std::promise<std::pair<std::string, std::thread::id>> read;
    Keychain::setAsync(Provider::openrouter, "async-key", [&] { stored.set_value(); });
    // Queued without waiting for the write, so it returns the new key only if the calls run in the
    // order they were made.
    Keychain::getAsync(Provider::openrouter, [&](std::string key) { read.set_value({key, std::this_thread::get_id()}); });
    auto storedDone = stored.get_future();
    auto readDone = read.get_future();
    ASSERT_EQ(storedDone.wait_for(seconds(5)), std::future_status::ready);
    ASSERT_EQ(readDone.wait_for(seconds(5)), std::future_status::ready);
    auto [key, thread] = readDone.get();
    EXPECT_EQ(key, "async-key");
    EXPECT_NE(thread, caller);
    Keychain::set(Provider::openrouter, "");
}

// Both operations give up within a second and report nothing.
void expectQuietFailure() {
    auto start = steady_clock::now();
    EXPECT_EQ(Keychain::get(Provider::openrouter), "");
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    start = steady_clock::now();
    Keychain::set(Provider::openrouter, "never-stored");
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    // The failed write must not leave its value in memory, where a read would take it for a stored
    // key.
    EXPECT_EQ(Keychain::get(Provider::openrouter), "");

    std::promise<std::string> read;
    Keychain::getAsync(Provider::openrouter, [&](std::string key) { read.set_value(key); });
    auto done = read.get_future();
    // The callback has to come even when there is no key; without it a caller would wait for ever.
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
    // Both ways to a bus are closed: no address in the environment and no socket named bus in the
    // fresh runtime folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir, 1);
    expectQuietFailure();
    rmdir(dir);
}

TEST(KeychainNoServiceTest, AutolaunchAddressIsNotUsed) {
    // This address asks a D-Bus client library to find or start a bus by itself; here it must
    // count as no bus.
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
    // The connection itself succeeds, since the kernel queues it in the backlog, so only a time
    // limit in the key store can end the wait for a reply.
    expectQuietFailure();
    close(fd);
    std::filesystem::remove_all(dir);
}

// A started program. The pid stays -1 when nothing was started, and firstLine is empty unless it
// was asked for and printed.
struct Spawned {
    pid_t pid = -1;
    std::string firstLine;
};

// Starts a program with extra environment entries, optionally feeding its standard input and
// reading the first line of its standard output.
Spawned spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& input,
              bool readLine) {
    // The extra entries go before the inherited ones, so a lookup from the front, as getenv does,
    // finds the extra HOME and not the inherited one.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The pointers are taken once the strings are complete, because a growing vector would move
    // them. Both arrays must end in a null pointer.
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
    // The child has to drop its copy of the write end, or its standard input would never reach the
    // end.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Spawned s;
    int rc = posix_spawnp(&s.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With the parent's copy of the write end closed, the read below ends if the child exits
    // without printing a line.
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    // The child sees the end of its input here, also when there was nothing to send.
    close(in[1]);
    if (readLine) {
        // Read byte by byte up to the line break, since a daemon keeps running and its output has
        // no end to wait for.
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') s.firstLine += c;
    }
    close(out[0]);
    return s;
}

void stop(const Spawned& s) {
    // The check matters because kill gives pids of zero and below a wider meaning: -1 would signal
    // every process this user may signal.
    if (s.pid <= 0) return;
    kill(s.pid, SIGTERM);
    // Waits for the real end, so that the folders the program used can be removed afterwards.
    waitpid(s.pid, nullptr, 0);
}

// The question goes to the bus itself, so asking does not start the service. A failed command
// reads as no owner.
bool nameHasOwner(const std::string& name) {
    std::string reply = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:" + name + " 2>&1");
    return reply.find("boolean true") != std::string::npos;
}

// A private bus whose address this process and its children use from now on.
Spawned startBus() {
    // With --nofork the pid stays that of the daemon, so stop can end it; the address is printed
    // on descriptor 1 and arrives as firstLine.
    Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, "", true);
    // An empty line means the bus did not start; the address in use is then left alone and the
    // caller's assertion reports it.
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

// gnome-keyring-daemon on the bus of startBus(), with its files under `home`; true once it
// owns the service's name.
bool startKeyring(const std::string& home, Spawned& keyring) {
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // The three folders point below home, which keeps this daemon apart from the user's own
    // keyring; the input is the password it unlocks with.
    keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home + "/run"}, "pw",
                    false);
    if (keyring.pid <= 0) return false;
    // Up to 100 rounds with 50 ms between them, so at least five seconds before giving up. The
    // daemon still runs then, and its pid is in keyring.
    for (int i = 0; i < 100; ++i) {
        if (nameHasOwner("org.freedesktop.secrets")) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// Every model request reads the key: without a service that read must not cost a bus round trip
// each time, and a service that comes later is still found.
TEST(KeychainNoServiceTest, ABusWithoutTheServiceIsAskedOnceUntilTheServiceComes) {
    char dir[] = "/tmp/zanifa-keyring.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home(dir);
    Spawned bus = startBus();
    ASSERT_FALSE(bus.firstLine.empty());
    EXPECT_EQ(Keychain::get(Provider::openrouter), "");
    // Taken after the first read, which may ask the bus; the twenty that follow must not add to
    // it.
    const int reads = Keychain::serviceReadsForTesting();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Keychain::get(Provider::openrouter), "");
    EXPECT_EQ(Keychain::serviceReadsForTesting(), reads) << "the bus was asked again";

    Spawned keyring;
    ASSERT_TRUE(startKeyring(home, keyring)) << "gnome-keyring-daemon did not come up";
    run("printf 'sk-later' | secret-tool store --label=x" + ours + " provider openrouter");
    // The remembered absence has to end once the service appears, without a restart of this
    // process.
    EXPECT_TRUE(eventually([] { return Keychain::get(Provider::openrouter) == "sk-later"; }));

    stop(keyring);
    stop(bus);
    std::filesystem::remove_all(home);
}

// Without an address, the bus at $XDG_RUNTIME_DIR/bus is the session bus.
TEST(KeychainNoServiceTest, RuntimeDirectoryBusIsUsedWithoutAnAddress) {
    char dir[] = "/tmp/zanifa-runtime.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string runtime(dir);
    // Started without startBus, which would export the address and so hide whether the runtime
    // folder is used.
    Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus",
                         "--print-address=1"},
                        {}, "", true);
    ASSERT_FALSE(bus.firstLine.empty());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    expectQuietFailure();
    // Exported only now, for the dbus-send calls below; the key store has already had to find the
    // bus without it.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine.c_str(), 1);
    EXPECT_FALSE(nameHasOwner("org.freedesktop.secrets"));
    // Unique names are handed out in order: a first query that is not :1.0 tells that the key
    // store connected to this bus before it.
    std::string reply = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetId 2>&1");
    auto at = reply.find("destination=:1.");
    ASSERT_NE(at, std::string::npos) << reply;
    // The text searched for is 15 characters long, so the number after it is read:
    // "destination=:1.3 " gives 3.
    EXPECT_GE(std::stoi(reply.substr(at + 15)), 1) << reply;
    stop(bus);
    std::filesystem::remove_all(runtime);
}

// A keyring of its own on a private bus, so locking it disturbs no other test.
TEST(KeychainNoServiceTest, LockedCollectionReadsAsNoKeyAndPromptsNothing) {
    char dir[] = "/tmp/zanifa-keyring.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home(dir);
    Spawned bus = startBus();
    ASSERT_FALSE(bus.firstLine.empty());
    Spawned keyring;
    ASSERT_TRUE(startKeyring(home, keyring)) << "gnome-keyring-daemon did not come up";

    Keychain::set(Provider::openrouter, "before-lock");
    // Proves that the key was readable before the lock, so that the empty result later can be put
    // down to the lock.
    ASSERT_EQ(Keychain::get(Provider::openrouter), "before-lock");
    std::string locked = run(
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login 2>&1");
    // The reply names the collections that were locked; without the login collection in it, the
    // rest of the test would prove nothing.
    ASSERT_NE(locked.find("/org/freedesktop/secrets/collection/login"), std::string::npos) << locked;
    // The key in memory goes with the service's report of the lock.
    EXPECT_TRUE(eventually([] { return Keychain::get(Provider::openrouter).empty(); }));

    // The service is up but locked: reads and writes must still end within the limits, and the
    // write must not show up in later reads.
    expectQuietFailure();
    EXPECT_FALSE(nameHasOwner("org.gnome.keyring.SystemPrompter")) << "no unlock prompt was asked for";

    // The keyring stops before the bus it is connected to, and its folder goes last.
    stop(keyring);
    stop(bus);
    std::filesystem::remove_all(home);
}

}  // namespace
