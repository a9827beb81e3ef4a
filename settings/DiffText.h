#pragma once

#include <QLabel>
#include <QString>

namespace zanifa {

// What the model changed, as one running text: removed words struck through in red, added words
// in green. Selectable, wrapping at full height, full width.
class DiffText : public QLabel {
public:
    DiffText(const QString& before = {}, const QString& after = {}, QWidget* parent = nullptr);
    void setTexts(const QString& before, const QString& after);
    // The running text without styling.
    QString plainText() const;
    // The styled text for the given appearance.
    QString html(bool dark) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild(bool dark);

    QString before_, after_;
    int builtFor_ = -1;
};

}  // namespace zanifa
