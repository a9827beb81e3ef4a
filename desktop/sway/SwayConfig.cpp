/*
 * Collects the key combinations a sway configuration binds outside modes and other nested blocks.
 * boundKeys runs one Parser over the text: it joins continued lines, handles each statement in
 * file order, and puts every key it finds through normalKey into one set. Files named by an
 * include go through the same Parser, so variables and block state carry across them. Order
 * matters, because a variable is replaced only in statements after its set line.
 */
#include "SwayConfig.h"

#include <algorithm>
#include <fstream>
#include <glob.h>
#include <map>
#include <sstream>

namespace zanifa::swayconfig {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips '\r' too, so a file with CRLF line ends parses the same; a blank string comes back empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// State of one boundKeys call. readInclude is held by reference, so the reader has to outlive the
// parser.
struct Parser {
    const IncludeReader& readInclude;
    std::string dir;
    std::map<std::string, std::string> vars;
    std::set<std::string> keys;
    int depth = 0;  // nesting inside other blocks (modes, bars, inputs): their bindings are not ours
    bool inBindBlock = false;
    // Counts the includes followed in the whole parse, not how deeply they nest; the limit of 64
    // ends the recursion when a file includes itself.
    int includes = 0;

    std::string substitute(std::string line) const {
        // Longest names first, so $mod does not eat the start of $modifier.
        std::vector<std::pair<std::string, std::string>> ordered(vars.begin(), vars.end());
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [name, value] : ordered)
            for (size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), value);
        return line;
    }

    // `rest`: the words after "bindsym": flags, then the key.
    void bindLine(const std::vector<std::string>& rest) {
        // Words starting with "--" are skipped and the first other word is the key, so "--to-code
        // Mod4+Return exec term" adds "mod4+return". The rest is the command and is ignored.
        for (const std::string& w : rest) {
            if (w.rfind("--", 0) == 0) continue;
            keys.insert(normalKey(w));
            return;
        }
    }

    void text(const std::string& config) {
        std::istringstream in(config);
        std::string line, joined;
        while (std::getline(in, line)) {
            // The backslash goes and the next line is appended with nothing in between: "bindsym
            // \" followed by "Mod4+a kill" becomes "bindsym Mod4+a kill", its space coming from
            // before the backslash.
            if (!line.empty() && line.back() == '\\') {
                joined += line.substr(0, line.size() - 1);
                continue;
            }
            joined += line;
            statement(trim(joined));
            joined.clear();
        }
    }

    // Takes one joined and trimmed statement. The checks run from the innermost state outwards:
    // closing brace, bindsym block, other block, and only then the statements of the top level.
    void statement(const std::string& raw) {
        if (raw.empty() || raw[0] == '#') return;
        std::vector<std::string> w = words(raw);
        // A bindsym block is opened only at depth 0 and is not counted in depth, so its closing
        // brace clears the flag and leaves depth alone.
        if (w[0] == "}") {
            if (inBindBlock) inBindBlock = false;
            else if (depth > 0) --depth;
            return;
        }
        if (inBindBlock) {
            bindLine(words(substitute(raw)));
            return;
        }
        bool opensBlock = raw.back() == '{';
        // Inside a mode or bar only braces matter. `mode "resize" {` makes depth 1, the bindsym
        // lines in it are dropped here, and "}" brings depth back to 0.
        if (depth > 0) {
            if (opensBlock) ++depth;
            return;
        }
        // The name is read from the raw text: after "set $mod Mod4", substituting first would turn
        // "set $mod Mod1" into "set Mod4 Mod1" and lose the redefinition. The value is everything
        // after the name, so it may contain spaces, and variables in it are resolved now.
        if (w[0] == "set" && w.size() >= 3 && w[1][0] == '$') {
            size_t at = raw.find(w[1]) + w[1].size();
            vars[w[1]] = substitute(trim(raw.substr(at)));
            return;
        }
        std::vector<std::string> s = words(substitute(raw));
        if (s[0] == "bindsym") {
            if (opensBlock) {
                inBindBlock = true;
                return;
            }
            bindLine({s.begin() + 1, s.end()});
        } else if (s[0] == "include" && s.size() >= 2 && includes < 64) {
            // substr(7) drops the word "include" and keeps the rest whole, so a pattern with
            // spaces survives. The files are parsed at this point, which makes variables they set
            // available to the lines that follow.
            ++includes;
            for (const std::string& file : readInclude(trim(substitute(raw).substr(7)), dir)) text(file);
        } else if (opensBlock) {
            ++depth;
        }
    }
};

}  // namespace

// The last part is the key and is taken off before aliases are merged, so only modifiers are
// renamed. "Control+Mod1+R" splits into control, mod1 and r, becomes ctrl and alt, sorts to alt,
// ctrl and gives "alt+ctrl+r". An empty string stays empty.
std::string normalKey(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream in(key);
    for (std::string p; std::getline(in, p, '+');) parts.push_back(lower(p));
    if (parts.empty()) return {};
    std::string last = parts.back();
    parts.pop_back();
    for (std::string& m : parts) {
        if (m == "control") m = "ctrl";
        else if (m == "mod1") m = "alt";
        else if (m == "super") m = "mod4";
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& m : parts) out += m + "+";
    return out + last;
}

// A pattern that matches nothing gives an empty list, and a file that cannot be opened contributes
// an empty text; neither stops the parse.
std::vector<std::string> readIncludes(const std::string& pattern, const std::string& dir) {
    std::string path = pattern;
    if (!path.empty() && path[0] == '~') {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + path.substr(1);
    } else if (path.empty() || path[0] != '/') {
        path = dir + "/" + path;
    }
    std::vector<std::string> texts;
    // Zeroed so that globfree below has a valid structure to work on even when glob fails.
    glob_t found = {};
    if (glob(path.c_str(), 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            std::ifstream file(found.gl_pathv[i]);
            std::stringstream text;
            text << file.rdbuf();
            texts.push_back(text.str());
        }
    globfree(&found);
    return texts;
}

std::set<std::string> boundKeys(const std::string& configText, const std::string& configDir,
                                const IncludeReader& readInclude) {
    Parser parser{readInclude, configDir, {}, {}};
    parser.text(configText);
    return parser.keys;
}

}  // namespace zanifa::swayconfig
