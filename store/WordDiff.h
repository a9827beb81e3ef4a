#pragma once

#include <string>
#include <vector>

namespace zanifa {

// A word, or a single punctuation or symbol character, with the whitespace that followed it.
struct DiffToken {
    std::string text;
    std::string gap;
    bool operator==(const DiffToken&) const = default;
};

enum class DiffKind { same, del, add };

struct DiffOp {
    DiffKind kind = DiffKind::same;
    DiffToken token;
    bool operator==(const DiffOp&) const = default;
};

// A piece of the styled diff: same pieces are plain, del pieces are red and struck through,
// add pieces green. Concatenated, the texts give the running text the view paints.
struct DiffRun {
    std::string text;
    DiffKind kind = DiffKind::same;
    bool operator==(const DiffRun&) const = default;
};

// Whitespace before the first token is dropped.
std::vector<DiffToken> diffTokenize(const std::string& text);
// Word-level comparison; within each stretch of changes the deletions come first.
std::vector<DiffOp> diffWords(const std::string& before, const std::string& after);
// The styled form: adjacent pieces of one kind are merged; a deleted word with no whitespace
// after it is followed by one space; nothing follows the last token.
std::vector<DiffRun> diffRuns(const std::string& before, const std::string& after);

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const RGB&) const = default;
};

// A colour that adapts to the light or dark appearance.
struct DiffColor {
    RGB light;
    RGB dark;
    const RGB& pick(bool darkAppearance) const { return darkAppearance ? dark : light; }
};

inline constexpr DiffColor diffRed{{0.78, 0.14, 0.14}, {1.0, 0.55, 0.50}};
inline constexpr DiffColor diffGreen{{0.08, 0.48, 0.20}, {0.45, 0.90, 0.55}};
// Backgrounds: the system red / green at these opacities.
inline constexpr double diffDelBackgroundOpacity = 0.14;
inline constexpr double diffAddBackgroundOpacity = 0.18;

}  // namespace zanifa
