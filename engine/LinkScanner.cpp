#include "LinkScanner.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>
#include <unordered_set>

#include "Unicode.h"

namespace zanifa {
namespace {

// Top-level domains people actually write bare: the common generic ones, the IDN ones of the
// Cyrillic world, and every country code (two letters) in the root zone.
constexpr std::u16string_view tldList =
    u"com net org info io dev app ai co me xyz biz edu gov mil int name pro mobi tel travel jobs "
    u"museum aero coop asia cat post online site store tech shop blog club live news top cloud "
    u"space website fun art design page wiki email link click one world today life digital agency "
    u"studio media network systems solutions company group team works zone center global social "
    u"moscow tatar "
    u"рф рус москва онлайн сайт дети орг ком укр бел қаз срб мкд "
    u"ac ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo bq "
    u"br bs bt bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm "
    u"do dz ec ee eg er es et eu fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs "
    u"gt gu gw gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn "
    u"kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mg mh mk ml mm mn mo mp mq mr "
    u"ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pm pn "
    u"pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st su sv "
    u"sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug uk us uy uz va vc ve vg vi "
    u"vn vu wf ws ye yt za zm zw";

const std::unordered_set<std::u16string>& topLevelDomains() {
    static const std::unordered_set<std::u16string> set = [] {
        std::unordered_set<std::u16string> out;
        size_t i = 0;
        while (i < tldList.size()) {
            size_t end = tldList.find(u' ', i);
            if (end == std::u16string_view::npos) end = tldList.size();
            if (end > i) out.emplace(tldList.substr(i, end - i));
            i = end + 1;
        }
        return out;
    }();
    return set;
}

struct CodePoint {
    char32_t value = 0;
    size_t units = 0;  // 0 at the end of the text
};

CodePoint at(std::u16string_view text, size_t i) {
    if (i >= text.size()) return {};
    char16_t u = text[i];
    if (U16_IS_LEAD(u) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
        return {static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, text[i + 1])), 2};
    }
    return {U16_IS_SURROGATE(u) ? U'\uFFFD' : static_cast<char32_t>(u), 1};
}

CodePoint before(std::u16string_view text, size_t i) {
    if (i == 0) return {};
    if (i >= 2 && U16_IS_TRAIL(text[i - 1]) && U16_IS_LEAD(text[i - 2])) return at(text, i - 2);
    return at(text, i - 1);
}

bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Letters, digits, marks and hyphens: what a (possibly international) host label is made of.
bool isLabelChar(char32_t c) {
    if (c == U'-') return true;
    if (Unicode::isLetter(c)) return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// A link starts at a word's beginning and not inside an e-mail address, a dotted name or a scheme.
bool canStartAt(std::u16string_view text, size_t i) {
    CodePoint c = at(text, i);
    if (c.value == U'-' || !isLabelChar(c.value)) return false;
    char32_t prev = before(text, i).value;
    if (prev == 0) return true;
    return !isLabelChar(prev) && prev != U'.' && prev != U'@' && prev != U'+' && prev != U'_';
}

// Characters that never belong to a link: the text around it.
bool endsLink(char32_t c) {
    if (Unicode::isWhitespace(c) || u_iscntrl(static_cast<UChar32>(c))) return true;
    switch (c) {
        case U'<': case U'>': case U'"': case U'`':
        case U'\u00AB': case U'\u00BB': case U'\u2018': case U'\u2019': case U'\u201A':
        case U'\u201C': case U'\u201D': case U'\u201E': case U'\u2039': case U'\u203A':
            return true;
        default:
            return false;
    }
}

// Punctuation that ends a sentence rather than a link.
bool isTrailingPunctuation(char16_t c) {
    switch (c) {
        case u'.': case u',': case u'!': case u'?': case u';': case u':': case u'\'':
        case u'\u2026': case u'\u3001': case u'\u3002':
        case u'\uFF01': case u'\uFF0C': case u'\uFF0E': case u'\uFF1A': case u'\uFF1B': case u'\uFF1F':
            return true;
        default:
            return false;
    }
}

char32_t openerOf(char32_t close) {
    switch (close) {
        case U')': return U'(';
        case U']': return U'[';
        case U'}': return U'{';
        default: return 0;
    }
}

// The end of the path, query and fragment that begin at `from`. A closing bracket belongs to
// the link only when its opening bracket does; sentence punctuation at the end does not.
size_t tailEnd(std::u16string_view text, size_t from) {
    int open[3] = {0, 0, 0};
    auto slot = [](char32_t opener) { return opener == U'(' ? 0 : opener == U'[' ? 1 : 2; };
    size_t i = from;
    while (i < text.size()) {
        CodePoint c = at(text, i);
        if (endsLink(c.value)) break;
        if (c.value == U'(' || c.value == U'[' || c.value == U'{') {
            ++open[slot(c.value)];
        } else if (char32_t opener = openerOf(c.value)) {
            if (open[slot(opener)] == 0) break;
            --open[slot(opener)];
        }
        i += c.units;
    }
    while (i > from && isTrailingPunctuation(text[i - 1])) --i;
    return i;
}

struct Host {
    size_t end = 0;
    size_t labels = 0;
    size_t firstLabelEnd = 0;
    size_t lastLabelStart = 0;
};

// Dot-separated labels from `from`; a dot not followed by a label character ends the host.
Host readHost(std::u16string_view text, size_t from) {
    Host h;
    size_t i = from;
    while (true) {
        size_t labelStart = i;
        while (i < text.size()) {
            CodePoint c = at(text, i);
            if (!isLabelChar(c.value)) break;
            i += c.units;
        }
        if (i == labelStart) break;
        if (h.labels++ == 0) h.firstLabelEnd = i;
        h.lastLabelStart = labelStart;
        h.end = i;
        if (i < text.size() && text[i] == u'.' && isLabelChar(at(text, i + 1).value)) {
            ++i;
        } else {
            break;
        }
    }
    return h;
}

bool equalsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// scheme://rest, the scheme as RFC 3986 spells it. Npos when there is none at `from`.
size_t schemeLinkEnd(std::u16string_view text, size_t from) {
    if (!isAsciiLetter(text[from])) return std::u16string_view::npos;
    size_t i = from + 1;
    while (i < text.size()) {
        char16_t c = text[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') break;
        ++i;
    }
    if (text.substr(i, 3) != u"://") return std::u16string_view::npos;
    size_t rest = i + 3;
    size_t end = tailEnd(text, rest);
    return end > rest ? end : std::u16string_view::npos;
}

// www.… or a host with a known top-level domain, then an optional port, path, query, fragment.
size_t hostLinkEnd(std::u16string_view text, const Host& h, size_t from) {
    if (h.labels < 2) return std::u16string_view::npos;
    bool www = equalsIgnoringAsciiCase(text.substr(from, h.firstLabelEnd - from), u"www");
    if (!www) {
        std::u16string tld = Unicode::toLower(text.substr(h.lastLabelStart, h.end - h.lastLabelStart));
        if (!topLevelDomains().count(tld)) return std::u16string_view::npos;
    }
    size_t i = h.end;
    if (i < text.size() && text[i] == u'@') return std::u16string_view::npos;
    if (i + 1 < text.size() && text[i] == u':' && isAsciiDigit(text[i + 1])) {
        size_t port = i + 1;
        while (port < text.size() && isAsciiDigit(text[port])) ++port;
        i = port;
    }
    if (i < text.size() && (text[i] == u'/' || text[i] == u'?' || text[i] == u'#')) return tailEnd(text, i);
    return i;
}

}  // namespace

std::optional<LinkMatch> findFirstLink(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!canStartAt(text, i)) {
            i += at(text, i).units;
            continue;
        }
        if (size_t end = schemeLinkEnd(text, i); end != std::u16string_view::npos) {
            return LinkMatch{i, end - i};
        }
        Host h = readHost(text, i);
        if (size_t end = hostLinkEnd(text, h, i); end != std::u16string_view::npos) {
            return LinkMatch{i, end - i};
        }
        // No start lies inside the host just read, so the scan goes on after it.
        i = h.end > i ? h.end : i + at(text, i).units;
    }
    return std::nullopt;
}

}  // namespace zanifa
