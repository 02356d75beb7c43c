#pragma once

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstring>
#include <string>
#include <vector>

namespace duskvane::testing {

// A fixture that collects, in `warnings`, what the settings file's logging category
// ("duskvane.settings") warns of while a test runs.
class SettingsWarningsTest : public ::testing::Test {
protected:
    void SetUp() override {
        current() = &warnings;
        previous_ = qInstallMessageHandler(&Catch);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }

    std::vector<std::string> warnings;

private:
    static std::vector<std::string>*& current() {
        static std::vector<std::string>* list = nullptr;
        return list;
    }
    static void Catch(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (current() && type == QtWarningMsg && context.category && std::strcmp(context.category, "duskvane.settings") == 0)
            current()->push_back(text.toStdString());
    }

    QtMessageHandler previous_ = nullptr;
};

// The settings file a run writes at every default.
inline const std::string kDefaultSettingsFile =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=0\r\n";

}  // namespace duskvane::testing
