/*
 * Builds a top-aligned label named "hint", by which findChild or a style sheet can pick it out.
 */
#include "Hint.h"

#include "Theme.h"

namespace zanifa {

ToneLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new ToneLabel(text, Tone::secondary, parent);
    label->setFont(Theme::captionFont());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->setObjectName("hint");
    return label;
}

}  // namespace zanifa
