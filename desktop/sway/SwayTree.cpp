/*
 * Turns the JSON of sway's replies and events into the small structs the rest of the backend uses.
 * Each entry point parses its text, checks the outer shape and gives an empty result when that
 * does not fit. Windows, outputs and event containers share one node layout, so a single helper
 * reads them all.
 */
#include "SwayTree.h"

#include <nlohmann/json.hpp>

namespace zanifa::swaytree {
namespace {

using nlohmann::json;

// A null, an empty string and a missing key all come out as none, so callers need only one test.
std::optional<std::string> stringAt(const json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

SwayWindow window(const json& node) {
    SwayWindow w;
    w.id = node.value("id", int64_t{0});
    w.app = stringAt(node, "app_id");
    w.pid = node.value("pid", 0);
    // An XWayland window has a null app_id, which stringAt() has turned into none; its X11 class
    // then serves as the app.
    if (!w.app) {
        auto props = node.find("window_properties");
        if (props != node.end() && props->is_object()) {
            w.app = stringAt(*props, "class");
            w.instance = stringAt(*props, "instance");
        }
    }
    auto rect = node.find("rect");
    if (rect != node.end() && rect->is_object()) {
        w.x = rect->value("x", 0);
        w.y = rect->value("y", 0);
        w.width = rect->value("width", 0);
        w.height = rect->value("height", 0);
    }
    return w;
}

// Calls `visit` with each tiled and floating child until it returns true; whether one did.
template <typename Visit>
bool anyChild(const json& node, Visit visit) {
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        for (const json& child : *children)
            if (visit(child)) return true;
    }
    return false;
}

// Depth first, the node itself before its children. The pointer leads into the caller's tree and
// is valid only as long as that tree lives.
const json* findFocused(const json& node) {
    if (node.value("focused", false)) return &node;
    const json* found = nullptr;
    anyChild(node, [&](const json& child) { return (found = findFocused(child)) != nullptr; });
    return found;
}

// The root, outputs and workspaces have other types, so focus on an empty workspace does not pass
// for a window.
bool isWindow(const json& node) {
    std::string type = node.value("type", "");
    return type == "con" || type == "floating_con";
}

// Only a container that holds a client's surface names its shell.
void collectWindows(const json& node, std::vector<SwayWindow>& out) {
    if (isWindow(node) && node.contains("shell")) out.push_back(window(node));
    anyChild(node, [&](const json& child) {
        collectWindows(child, out);
        // Returning true would end the walk at the first child; false makes it visit the whole
        // tree.
        return false;
    });
}

// With exceptions turned off, malformed text gives a discarded value that is neither object nor
// array, so the callers' shape checks catch it too.
json parse(const std::string& text) { return json::parse(text, nullptr, false); }

}  // namespace

std::optional<SwayWindow> focusedWindow(const std::string& treeJson) {
    json tree = parse(treeJson);
    if (!tree.is_object()) return std::nullopt;
    const json* focused = findFocused(tree);
    if (!focused || !isWindow(*focused)) return std::nullopt;
    return window(*focused);
}

std::vector<SwayWindow> windows(const std::string& treeJson) {
    std::vector<SwayWindow> out;
    json tree = parse(treeJson);
    if (tree.is_object()) collectWindows(tree, out);
    return out;
}

std::optional<int64_t> seatFocus(const std::string& seatsJson) {
    json seats = parse(seatsJson);
    // Only the first seat is looked at; an empty list is as unreadable as a wrong type.
    if (!seats.is_array() || seats.empty() || !seats[0].is_object()) return std::nullopt;
    auto focus = seats[0].find("focus");
    if (focus == seats[0].end() || !focus->is_number_integer()) return std::nullopt;
    return focus->get<int64_t>();
}

std::optional<SwayBinding> bindingEvent(const std::string& payload) {
    json event = parse(payload);
    if (!event.is_object() || !event.contains("binding") || !event["binding"].is_object())
        return std::nullopt;
    const json& b = event["binding"];
    SwayBinding binding;
    binding.command = b.value("command", "");
    // A null symbol becomes empty, which is how SwayKeyRelay::onBinding knows to look the name up
    // from the code.
    binding.symbol = stringAt(b, "symbol").value_or("");
    auto code = b.find("input_code");
    // The parser stores integers from zero up as unsigned, so a negative code is refused and
    // inputCode stays 0, meaning none.
    if (code != b.end() && code->is_number_unsigned()) binding.inputCode = code->get<uint32_t>();
    auto mods = b.find("event_state_mask");
    if (mods != b.end() && mods->is_array())
        for (const json& m : *mods)
            if (m.is_string()) binding.modifiers.push_back(m.get<std::string>());
    return binding;
}

std::optional<SwayWindowChange> windowEvent(const std::string& payload) {
    json event = parse(payload);
    if (!event.is_object() || !event.contains("container") || !event["container"].is_object())
        return std::nullopt;
    return SwayWindowChange{event.value("change", ""), window(event["container"])};
}

std::string eventChange(const std::string& payload) {
    json event = parse(payload);
    // Empty matches neither "new" nor "close", so the running applications' loop passes over such
    // an event.
    if (!event.is_object()) return {};
    return event.value("change", "");
}

std::optional<SwayWindow> focusedOutput(const std::string& outputsJson) {
    json outputs = parse(outputsJson);
    if (!outputs.is_array()) return std::nullopt;
    // An output carries a rect like a window does, so the same helper reads it.
    for (const json& output : outputs)
        if (output.is_object() && output.value("focused", false)) return window(output);
    return std::nullopt;
}

std::optional<uint32_t> activeLayout(const std::string& inputsJson) {
    json inputs = parse(inputsJson);
    // An input event holds one device under "input"; wrapped in an array, it goes through the same
    // loop as a full reply.
    if (inputs.is_object() && inputs.contains("input")) inputs = json::array({inputs["input"]});
    if (!inputs.is_array()) return std::nullopt;
    for (const json& input : inputs) {
        if (!input.is_object() || input.value("type", "") != "keyboard") continue;
        auto index = input.find("xkb_active_layout_index");
        // A keyboard without a layout index is passed over: a pointer, a keyboard lacking the
        // index and a keyboard with index 1 give 1.
        if (index != input.end() && index->is_number_unsigned()) return index->get<uint32_t>();
    }
    return std::nullopt;
}

}  // namespace zanifa::swaytree
