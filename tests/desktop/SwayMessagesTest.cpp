/*
 * Checks the parsing side of the sway backend on fixed input: message frames, JSON replies and
 * events, and the translation between held keys and sway's binding names. None of it needs a
 * running sway; the one connection test plays the server itself, on a Unix socket served by a
 * thread. The tree tests share one JSON text in which nothing is focused, and a helper marks one
 * node as focused for each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "SwayIpc.h"
#include "SwayKeys.h"
#include "SwayTree.h"

namespace zanifa {
namespace {

TEST(SwayIpcFrame, RoundTripsAndWaitsForWholeFrames) {
    // Two frames back to back, as a stream may deliver them; each successful take removes one from
    // the front of the buffer.
    std::string wire = swayipc::encode(swayipc::getTree, "{}") + swayipc::encode(swayipc::bindingEvent, "[1]");
    swayipc::Frame frame;
    // The header is 14 bytes: 6 of magic, 4 of length, 4 of type. So 15 bytes hold the header and
    // just one of the two payload bytes, while the 3 bytes tried next end inside the magic.
    std::string partial = wire.substr(0, 15);
    EXPECT_EQ(swayipc::take(partial, frame), swayipc::Take::incomplete);
    partial = wire.substr(0, 3);
    EXPECT_EQ(swayipc::take(partial, frame), swayipc::Take::incomplete);

    ASSERT_EQ(swayipc::take(wire, frame), swayipc::Take::frame);
    EXPECT_EQ(frame.type, swayipc::getTree);
    EXPECT_EQ(frame.payload, "{}");
    ASSERT_EQ(swayipc::take(wire, frame), swayipc::Take::frame);
    EXPECT_EQ(frame.type, swayipc::bindingEvent);
    EXPECT_EQ(frame.payload, "[1]");
    EXPECT_TRUE(wire.empty());
    EXPECT_EQ(swayipc::take(wire, frame), swayipc::Take::incomplete);
}

TEST(SwayIpcFrame, RejectsAForeignStream) {
    swayipc::Frame frame;
    std::string junk = "HTTP/1.1 200 OK\r\n";
    EXPECT_EQ(swayipc::take(junk, frame), swayipc::Take::broken);
    // Keeps the 6 magic bytes and puts a length of 0xffffffff after them. Such a frame has to be
    // refused at once, not waited for as incomplete. The explicit size 8 keeps the zero bytes,
    // where a plain C string would end.
    std::string huge = swayipc::encode(0, "").substr(0, 6) + std::string("\xff\xff\xff\xff\0\0\0\0", 8);
    EXPECT_EQ(swayipc::take(huge, frame), swayipc::Take::broken);
}

// A sway that once answers later than we wait: that request gives up, and the next one is
// answered all the same, with its own reply rather than the late one.
TEST(SwayIpcConnection, ARequestAfterATimeOutIsAnsweredAgain) {
    std::string path = ::testing::TempDir() + "zanifa-slow-sway-" + std::to_string(getpid());
    // A socket file left at this path would make bind fail.
    unlink(path.c_str());
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct then leaves the path
    // null-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening before the client connects lets the connection queue up even if the thread has not
    // reached accept yet.
    ASSERT_EQ(listen(server, 4), 0);
    std::thread sway([server] {
        auto answer = [server](const char* reply, std::chrono::milliseconds after) {
            pollfd p = {server, POLLIN, 0};
            // The 3 s limit lets the thread end, and the join below return, even if no client
            // connects again.
            if (poll(&p, 1, 3000) != 1) return;  // the client never came (again)
            int client = accept(server, nullptr, nullptr);
            char request[256];
            if (recv(client, request, sizeof request, 0) > 0) {
                std::this_thread::sleep_for(after);
                std::string frame = swayipc::encode(swayipc::getVersion, reply);
                // The client may have given up and closed by now; without MSG_NOSIGNAL the write
                // could raise SIGPIPE and end the test process.
                send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            close(client);
        };
        // Each answer serves one connection and then closes it, so the second reply can only go to
        // a client that connects anew.
        answer("late", std::chrono::milliseconds(300));
        answer("in time", std::chrono::milliseconds(0));
    });
    auto ipc = SwayIpc::connect(path);
    ASSERT_TRUE(ipc);
    // The limit is in seconds: 0.1 s runs out well before the reply that comes after 300 ms.
    EXPECT_EQ(ipc->request(swayipc::getVersion, {}, 0.1), std::nullopt);
    EXPECT_EQ(ipc->request(swayipc::getVersion, {}, 5.0), std::optional<std::string>("in time"));
    // The thread still uses the listening socket, so it has to end before that is closed.
    sway.join();
    close(server);
    unlink(path.c_str());
}

// Three windows of different kinds: 5 has an app id, 6 has a null one and is named by its window
// class, and 7 floats. In each node "focused" stands before the child nodes, which focusOn relies
// on.
const char* tree = R"({"id":1,"type":"root","focused":false,"nodes":[
  {"id":3,"type":"output","focused":false,"nodes":[
    {"id":4,"type":"workspace","focused":false,"nodes":[
      {"id":5,"type":"con","focused":false,"app_id":"org.gnome.Zenity","rect":{"x":0,"y":0,"width":640,"height":800}},
      {"id":6,"type":"con","focused":false,"app_id":null,
       "pid":4242,"window_properties":{"class":"TelegramDesktop","instance":"telegram-desktop"},
       "rect":{"x":640,"y":25,"width":640,"height":775}}],
     "floating_nodes":[{"id":7,"type":"floating_con","focused":false,"app_id":"foot",
       "rect":{"x":100,"y":100,"width":300,"height":200}}]}]}]})";

// Marks one node as focused by editing the text. The id must exist in the tree: for an unknown one
// both searches find nothing and replace throws std::out_of_range.
std::string focusOn(int id) {
    std::string t = tree;
    std::string key = "\"id\":" + std::to_string(id) + ",\"type\":";
    size_t at = t.find(key);
    // Searching from the node's own id makes the first match its own flag, not one of an earlier
    // node or a child.
    size_t flag = t.find("\"focused\":false", at);
    // The replaced text, quotes and colon included, is 15 characters long: 9 for the quoted name,
    // 1 for the colon and 5 for false.
    t.replace(flag, 15, "\"focused\":true");
    return t;
}

TEST(SwayTree, FindsTheFocusedWindowAndItsApp) {
    auto wayland = swaytree::focusedWindow(focusOn(5));
    ASSERT_TRUE(wayland);
    EXPECT_EQ(wayland->id, 5);
    EXPECT_EQ(wayland->app, "org.gnome.Zenity");

    auto xwayland = swaytree::focusedWindow(focusOn(6));
    ASSERT_TRUE(xwayland);
    // With a null app_id the name is taken from the class in window_properties.
    EXPECT_EQ(xwayland->app, "TelegramDesktop");
    EXPECT_EQ(xwayland->instance, "telegram-desktop");
    EXPECT_EQ(xwayland->pid, 4242);
    EXPECT_EQ(xwayland->x, 640);
    EXPECT_EQ(xwayland->y, 25);
    EXPECT_EQ(xwayland->width, 640);
    EXPECT_EQ(xwayland->height, 775);

    auto floating = swaytree::focusedWindow(focusOn(7));
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->app, "foot");

    // Node 4 is a workspace, not a window, so its focus gives no result although it has windows
    // below it.
    EXPECT_FALSE(swaytree::focusedWindow(focusOn(4))) << "an empty workspace has focus";
    EXPECT_FALSE(swaytree::focusedWindow(tree));
    EXPECT_FALSE(swaytree::focusedWindow("not json"));
}

// Client windows wherever they sit (split containers, floating, the scratchpad); the containers
// that only hold others are none.
TEST(SwayTree, ListsEveryClientWindow) {
    const char* t = R"({"id":1,"type":"root","nodes":[
      {"id":2,"type":"output","name":"__i3","nodes":[{"id":3,"type":"workspace","name":"__i3_scratch","nodes":[],
        "floating_nodes":[{"id":9,"type":"floating_con","shell":"xdg_shell","app_id":"foot","pid":77}]}]},
      {"id":4,"type":"output","nodes":[{"id":5,"type":"workspace","nodes":[
        {"id":6,"type":"con","layout":"splitv","nodes":[
          {"id":7,"type":"con","shell":"xdg_shell","app_id":"org.gnome.Zenity","pid":78}]},
        {"id":8,"type":"con","shell":"xwayland","app_id":null,
         "window_properties":{"class":"TelegramDesktop","instance":"telegram-desktop"}}]}]}]})";
    std::vector<SwayWindow> found = swaytree::windows(t);
    // Windows 9, 7 and 8, in the order they stand in the tree; container 6 is left out, but the
    // window inside it is found.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].app, "foot");
    EXPECT_EQ(found[0].pid, 77);
    EXPECT_EQ(found[1].id, 7);
    EXPECT_EQ(found[2].app, "TelegramDesktop");
    EXPECT_EQ(found[2].instance, "telegram-desktop");
    EXPECT_TRUE(swaytree::windows("not json").empty());
}

TEST(SwayTree, ReadsSeatsBindingsWindowsAndLayouts) {
    EXPECT_EQ(swaytree::seatFocus(R"([{"name":"seat0","focus":5,"devices":[]}])"), 5);
    // A seat on which nothing has the focus gives 0, unlike the replies below without any seat,
    // which give no value.
    EXPECT_EQ(swaytree::seatFocus(R"([{"name":"seat0","focus":0}])"), 0);
    EXPECT_FALSE(swaytree::seatFocus("[]"));
    EXPECT_FALSE(swaytree::seatFocus("{}"));

    auto binding = swaytree::bindingEvent(R"({"change":"run","binding":{"command":"nop zanifa",
        "event_state_mask":["Shift","Mod4"],"input_code":0,"symbol":"Return","input_type":"keyboard"}})");
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->command, "nop zanifa");
    EXPECT_EQ(binding->symbol, "Return");
    EXPECT_EQ(binding->modifiers, (std::vector<std::string>{"Shift", "Mod4"}));
    EXPECT_FALSE(swaytree::bindingEvent(R"({"change":"run"})"));
    // A key bound by code (--to-code) comes as sway sends it: no symbol, the code.
    auto byCode = swaytree::bindingEvent(R"({"change":"run","binding":{"command":"nop zanifa",
        "event_state_mask":["Control","Mod1"],"input_codes":[27],"input_code":27,"symbols":[],"symbol":null,
        "input_type":"keyboard"}})");
    ASSERT_TRUE(byCode);
    // The null symbol is read as an empty string, so such a key can be told only by its code.
    EXPECT_EQ(byCode->symbol, "");
    EXPECT_EQ(byCode->inputCode, 27u);

    auto change = swaytree::windowEvent(R"({"change":"focus","container":{"id":9,"app_id":"foot"}})");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->change, "focus");
    EXPECT_EQ(change->window.id, 9);
    EXPECT_EQ(change->window.app, "foot");
    EXPECT_EQ(swaytree::eventChange(R"({"change":"focus","current":{}})"), "focus");

    // The pointer comes first and has no layout, so it must be passed over to reach the keyboard.
    EXPECT_EQ(swaytree::activeLayout(R"([{"type":"pointer"},{"type":"keyboard","xkb_active_layout_index":1}])"), 1u);
    EXPECT_FALSE(swaytree::activeLayout(R"([{"type":"pointer"}])"));
    // The input event after xkb_switch_layout.
    EXPECT_EQ(swaytree::activeLayout(
                  R"({"change":"xkb_layout","input":{"type":"keyboard","xkb_active_layout_index":2}})"),
              2u);
}

struct HeldCase {
    HeldKey key;
    std::set<std::string> spelled;
};

// The engine's command modifier is spelled Ctrl, option is Mod1 and control is Mod4. The key name
// comes from the first argument, not from the code in the held key.
TEST(SwayKeys, SpellsHeldKeysAsBindingsAndReadsEventsBack) {
    const HeldCase cases[] = {
        {{36, Mods(), false}, {"Return"}},
        {{15, Mods::of({Mods::command(), Mods::option()}), false}, {"Ctrl+Mod1+Return"}},
        {{15, Mods::of({Mods::shift(), Mods::control()}), false}, {"Shift+Mod4+Return"}},
    };
    for (const HeldCase& c : cases) EXPECT_EQ(swaykeys::bindings("Return", c.key), c.spelled);

    // With the last field true the key is wanted under any modifiers: four of them, each held or
    // not, make 2 x 2 x 2 x 2 = 16 spellings.
    std::set<std::string> any = swaykeys::bindings("KP_Enter", {76, Mods(), true});
    EXPECT_EQ(any.size(), 16u) << "every combination of Shift, Ctrl, Alt and Super";
    EXPECT_TRUE(any.count("KP_Enter") && any.count("Shift+Ctrl+Mod1+Mod4+KP_Enter"));

    // Each spelling read back from an event names the same modifiers; locks are not the engine's.
    const std::pair<const char*, Mods> names[] = {
        {"Shift", Mods::shift()}, {"Control", Mods::command()}, {"Mod1", Mods::option()}, {"Mod4", Mods::control()}};
    // Counts through the raw modifier bits; 0 to 15 covers each combination because the four
    // modifiers occupy the lowest four bits.
    for (int64_t bits = 0; bits < 16; ++bits) {
        std::vector<std::string> event;
        for (const auto& [name, mod] : names)
            if (Mods(bits).contains(mod)) event.push_back(name);
        // Added in every round, so with bits 0 the event holds only the two locks and must still
        // read back as no modifiers.
        event.push_back("Mod2");
        event.push_back("Lock");
        EXPECT_EQ(swaykeys::mods(event), Mods(bits));
    }
}

}  // namespace
}  // namespace zanifa
