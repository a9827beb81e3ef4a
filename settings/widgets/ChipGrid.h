#pragma once

#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "PromptPresets.h"

namespace zanifa {

// One preset: its title and subtitle on a rounded tile, outlined in the accent colour when chosen.
class PresetChip : public QAbstractButton {
public:
    PresetChip(const PromptPreset& preset, QWidget* parent);
    const PromptPreset& preset() const { return preset_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return {150, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PromptPreset preset_;
    bool selected_ = false;
};

// Adaptive columns at least 150 wide, 8 apart; chips 56 tall.
class ChipGrid : public QWidget {
public:
    explicit ChipGrid(QWidget* parent = nullptr);
    void setChips(const std::vector<PresetChip*>& chips);
    const std::vector<PresetChip*>& chips() const { return chips_; }
    PresetChip* chip(const QString& id) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columns(int width) const;
    void place();
    std::vector<PresetChip*> chips_;
};

}  // namespace zanifa
