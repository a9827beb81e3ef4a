#pragma once

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "ToneLabel.h"

namespace zanifa {

// One section of a grouped form: an optional header, a rounded box of rows with dividers between
// them, and an optional footer.
class FormSection : public QWidget {
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // A row: a horizontal layout with the form's row padding; the caller fills it.
    QHBoxLayout* addRow(QWidget** rowOut = nullptr);
    // A row with a leading label; returns the row's layout after the label.
    QHBoxLayout* addLabeledRow(const QString& label, ToneLabel** labelOut = nullptr, QWidget** rowOut = nullptr);
    // A free-form row (given widget placed in the box with row padding).
    QWidget* addRowWidget(QWidget* widget);
    QVBoxLayout* footer() const { return footer_; }
    ToneLabel* header() const { return header_; }
    QWidget* box() const { return box_; }

private:
    ToneLabel* header_ = nullptr;
    QWidget* box_;
    QVBoxLayout* rows_;
    QVBoxLayout* footer_;
};

}  // namespace zanifa
