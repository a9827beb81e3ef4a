/*
 * Gives each test its own config and state folders inside a temporary directory and fixes the
 * language to English, then resets Prefs and the language afterwards.
 */
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "L10n.h"
#include "Prefs.h"

namespace zanifa {

// A fresh settings folder and the interface language per test; the offscreen platform.
class FreshSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
        setenv("XDG_STATE_HOME", dir_.filePath("state").toUtf8().constData(), 1);
        // Comes after both variables are set, so Prefs starts over with the new folders already in
        // place.
        Prefs::resetForTesting();
        L10n::setForced(Lang::en);
    }
    void TearDown() override {
        L10n::setForced(std::nullopt);
        Prefs::resetForTesting();
    }

    QTemporaryDir dir_;
};

}  // namespace zanifa
