#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "L10n.h"

namespace zanifa::testing {

// A fresh XDG_CONFIG_HOME / XDG_STATE_HOME for one test, removed afterwards.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root;
    std::string settingsPath() const { return root + "/config/zanifa/settings.json"; }
    std::vector<std::string> filesInSettingsDir() const;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Runs the helper process with these arguments and returns its exit status.
int runWriter(const std::vector<std::string>& args);

struct LangGuard {
    explicit LangGuard(Lang lang) { L10n::setForced(lang); }
    ~LangGuard() { L10n::setForced(std::nullopt); }
};

}  // namespace zanifa::testing
