/*
 * Shows the difference between two texts as rich text in a label. The two strings are the only
 * source: html and plainText each run the word diff over them again. The markup has its colours
 * written in, so painting compares the appearance it was built for with the current one and
 * rebuilds it when they differ.
 */
#include "DiffText.h"

#include <QApplication>

#include "Theme.h"
#include "WordDiff.h"

namespace zanifa {
namespace {

QString css(const RGB& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)).name();
}

QString cssAlpha(const QColor& c, double opacity) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity, 0, 'f', 2);
}

QString escaped(const std::string& text) {
    // Escaping has to come before the line breaks are put in, or the br tags would be escaped too.
    return QString::fromStdString(text).toHtmlEscaped().replace('\n', "<br>");
}

}  // namespace

DiffText::DiffText(const QString& before, const QString& after, QWidget* parent) : QLabel(parent) {
    setFont(Theme::bodyFont());
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setTexts(before, after);
}

void DiffText::setTexts(const QString& before, const QString& after) {
    before_ = before;
    after_ = after;
    rebuild(Theme::isDark(QApplication::palette()));
}

QString DiffText::plainText() const {
    QString out;
    for (const DiffRun& run : diffRuns(before_.toStdString(), after_.toStdString()))
        out += QString::fromStdString(run.text);
    return out;
}

QString DiffText::html(bool dark) const {
    QPalette pal = Theme::palette(dark);
    const QString red = css(diffRed.pick(dark)), green = css(diffGreen.pick(dark));
    const QString redBg = cssAlpha(Theme::systemRed(pal), diffDelBackgroundOpacity);
    const QString greenBg = cssAlpha(Theme::systemGreen(pal), diffAddBackgroundOpacity);
    QString body;
    for (const DiffRun& run : diffRuns(before_.toStdString(), after_.toStdString())) {
        switch (run.kind) {
        case DiffKind::same: body += escaped(run.text); break;
        case DiffKind::del:
            // All three values go through one arg call, so a run that itself contains %1 is
            // inserted unchanged.
            body += QString("<span style=\"color:%1; background-color:%2; text-decoration:line-through\">%3</span>")
                        .arg(red, redBg, escaped(run.text));
            break;
        case DiffKind::add:
            body += QString("<span style=\"color:%1; background-color:%2\">%3</span>")
                        .arg(green, greenBg, escaped(run.text));
            break;
        }
    }
    return QString("<div style=\"white-space:pre-wrap; line-height:125%\">%1</div>").arg(body);
}

void DiffText::rebuild(bool dark) {
    // 0 is light and 1 is dark; the initial -1 matches neither.
    builtFor_ = dark ? 1 : 0;
    setText(html(dark));
}

void DiffText::paintEvent(QPaintEvent* event) {
    const bool dark = Theme::isDark(QApplication::palette());
    // The comparison is what ends the cycle: setText asks for another paint, so rebuilding on each
    // paint would never settle.
    if (builtFor_ != (dark ? 1 : 0)) rebuild(dark);
    QLabel::paintEvent(event);
}

}  // namespace zanifa
