#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "L10n.h"

namespace zanifa {

// The sections of the settings window, in sidebar order.
enum class SettingsTab { overview, model, prompt, apps };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs{
    SettingsTab::overview, SettingsTab::model, SettingsTab::prompt, SettingsTab::apps};

// "overview", "model", "prompt", "apps": the value kept under "settingsPane".
inline const char* rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::overview: return "overview";
    case SettingsTab::model: return "model";
    case SettingsTab::prompt: return "prompt";
    case SettingsTab::apps: return "apps";
    }
    return "overview";
}

inline std::optional<SettingsTab> settingsTabFromRaw(std::string_view raw) {
    for (SettingsTab tab : allSettingsTabs) {
        if (raw == rawValue(tab)) return tab;
    }
    return std::nullopt;
}

// The sidebar title in the current interface language.
inline std::string title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::overview: return L10n::pick("Overview", "Обзор");
    case SettingsTab::model: return L10n::pick("Model", "Модель");
    case SettingsTab::prompt: return L10n::pick("Prompt", "Промпт");
    case SettingsTab::apps: return L10n::pick("When to fix", "Когда править");
    }
    return {};
}

}  // namespace zanifa
