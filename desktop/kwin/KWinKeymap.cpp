#include "KWinKeymap.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <xkbcommon/xkbcommon.h>

namespace zanifa {

KWinLayout KWinLayout::parse(const std::string& kxkbrc) {
    KWinLayout l;
    bool inLayout = false, use = false;
    std::istringstream in(kxkbrc);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inLayout = line == "[Layout]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inLayout || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Use") use = value == "true";
        else if (key == "Model") l.model = value;
        else if (key == "LayoutList") l.layout = value;
        else if (key == "VariantList") l.variant = value;
        else if (key == "Options") l.options = value;
    }
    // Without Use=true KWin keeps its defaults, whatever else the file says.
    return use && !l.layout.empty() ? l : KWinLayout{};
}

KWinLayout KWinLayout::configured() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string dir = config && *config ? config : home ? std::string(home) + "/.config" : "";
    if (dir.empty()) return {};
    std::ifstream in(dir + "/kxkbrc");
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

xkb_keymap* KWinLayout::compile(xkb_context* context) const {
    if (layout.empty()) return xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_rule_names names = {};
    names.model = model.empty() ? nullptr : model.c_str();
    names.layout = layout.c_str();
    names.variant = variant.find_first_not_of(',') == std::string::npos ? nullptr : variant.c_str();
    names.options = options.empty() ? nullptr : options.c_str();
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

std::optional<uint32_t> evdevCodeOf(xkb_keymap* keymap, uint32_t keysym) {
    xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout)
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
            const xkb_keysym_t* syms = nullptr;
            int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
            for (int i = 0; i < n; ++i)
                if (syms[i] == keysym) return kc - 8;  // xkb codes are evdev codes plus 8
        }
    return std::nullopt;
}

}  // namespace zanifa
