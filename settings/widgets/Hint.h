#pragma once

#include <QString>

#include "ToneLabel.h"

namespace zanifa {

// A footnote: caption font, secondary colour, wrapping at full width.
ToneLabel* hint(const QString& text, QWidget* parent = nullptr);

}  // namespace zanifa
