#include <gtest/gtest.h>

#include <filesystem>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

const char* const kFreshFile =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=0\r\n";

TEST(Load, NoFileGivesTheDefaultsAndExitWritesThemOut) {
    EngineRig rig;
    rig.create();
    EXPECT_EQ(rig.engine.CurrentLevel, 128);
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    EXPECT_EQ(rig.Min_B.progress(), 0);
    EXPECT_EQ(rig.DBHour.progress(), 21);
    EXPECT_EQ(rig.DBMinute.progress(), 30);
    EXPECT_EQ(rig.UBHour.progress(), 6);
    EXPECT_EQ(rig.UBMinute.progress(), 30);
    EXPECT_EQ(rig.downText(), "21:30");
    EXPECT_EQ(rig.UBHour.text(), "06");
    EXPECT_FALSE(rig.CheckBox1.checked());
    EXPECT_TRUE(rig.shell.minimized);
    EXPECT_EQ(rig.engine.StepInterval, 28000);
    EXPECT_EQ(rig.TimerDB->interval(), 28000u);
    EXPECT_FALSE(rig.TimerDB->enabled());

    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(), kFreshFile);
    EXPECT_TRUE(rig.shell.errors.empty());
}

TEST(Load, ValuesFromTheFileReachTheGaugesAsTheyStand) {
    EngineRig rig;
    rig.writeSettings(
        "[brightnesslevel]\nBrightness=500\nBRIGHTMIN=200\n"
        "[TimeDownBrightness]\nDownHour=22\nDownMinute=-4\nDownTimeH=7\nDownTimeM=30\n"
        "[TimeUpBrightness]\nUpHour=0x5\nUpTimeH=\n");
    rig.create();
    EXPECT_EQ(rig.engine.CurrentLevel, 500) << "kept as read";
    EXPECT_EQ(rig.BrightVol.progress(), 150);
    EXPECT_EQ(rig.Min_B.progress(), 127);
    EXPECT_EQ(rig.DBHour.progress(), 22);
    EXPECT_EQ(rig.DBMinute.progress(), 0);
    EXPECT_EQ(rig.downText(), "7:30") << "texts are taken as read, not checked against the numbers";
    EXPECT_EQ(rig.UBHour.progress(), 5);
    EXPECT_EQ(rig.UBMinute.progress(), 30);
    EXPECT_EQ(rig.UBHour.text(), "") << "present but empty";
    EXPECT_EQ(rig.screen().red[1], 150 + 128);

    rig.time.advanceBy(100);
    EXPECT_EQ(rig.DB.caption(), "Start down brightness 7:30");

    rig.engine.FormDestroy();
    EXPECT_NE(rig.readSettings().find("Brightness=500"), std::string::npos)
        << "the level read is written back until it changes";
}

TEST(Load, HexadecimalLevelsAndWordsForTheMode) {
    struct Case {
        const char* level;
        const char* mode;
        int expectLevel;
        bool expectAuto;
    };
    for (const Case c : {Case{"0x80", "yes", 128, false}, Case{"$80", "2", 128, true}, Case{" +64", "1", 64, true},
                         Case{"12abc", "0", 128, false}}) {
        EngineRig rig;
        rig.writeSettings(std::string("[BrightnessLevel]\r\nBrightness=") + c.level +
                          "\r\n[BrightnessAuto]\r\nHandAuto=" + c.mode + "\r\n");
        rig.create();
        EXPECT_EQ(rig.BrightVol.progress(), c.expectLevel) << c.level;
        EXPECT_EQ(rig.CheckBox1.checked(), c.expectAuto) << c.mode;
        EXPECT_EQ(rig.CheckBox1.caption(), c.expectAuto ? "A" : "H");
        EXPECT_EQ(rig.DB.enabled(), !c.expectAuto);
    }
}

TEST(Load, AutomaticModeComputesTheIntervalTwice) {
    // The click during loading sees the pre-load level 1 (d = 1); the loaded level replaces it.
    EngineRig rig;
    rig.writeSettings("[BrightnessAuto]\r\nHandAuto=1\r\n");
    rig.enableLog.clear();
    rig.create();
    EXPECT_EQ(rig.engine.StepInterval, 28000);
    EXPECT_EQ(rig.enableLog, (std::vector<std::string>{"BrightnessIn-", "DB-", "UB-", "MinMaxB-", "DB-", "UB-",
                                                       "MinMaxB-", "BrightnessIn-"}));
}

TEST(Load, ALevelBelowTheMinimumLeavesTheIntervalAsItWas) {
    EngineRig rig;
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=-5\r\nBrightMin=1\r\n");
    rig.create();
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    EXPECT_EQ(rig.engine.CurrentLevel, -5);
    EXPECT_EQ(rig.engine.StepInterval, 0);
    EXPECT_EQ(rig.TimerDB->interval(), 0u);
}

TEST(Load, ALevelBelowTheMinimumGivesANegativeIntervalThatNeverTicks) {
    EngineRig rig;
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=5\r\nBrightMin=6\r\n");
    rig.create();
    EXPECT_EQ(rig.engine.StepInterval, -3600000);
    EXPECT_EQ(rig.TimerDB->interval(), 4291367296u);
}

TEST(Save, ForeignLinesSurviveAndMissingKeysJoinTheirSection) {
    EngineRig rig;
    rig.writeSettings(
        "; kept\r\n[Other]\r\nName=Value\r\n[BrightnessLevel]\r\nBrightness=64\r\n[TimeUpBrightness]\r\nUpHour=7\r\n");
    rig.create();
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(),
              "; kept\r\n[Other]\r\nName=Value\r\n[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n"
              "[TimeUpBrightness]\r\nUpHour=7\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
              "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
              "[BrightnessAuto]\r\nHandAuto=0\r\n");
}

TEST(Save, ExitPutsTheStartupRampBackAfterWriting) {
    EngineRig rig;
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=64\r\n");
    rig.create();
    EXPECT_EQ(rig.screen().red[1], 192);
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.screen().red[1], 256);
    EXPECT_EQ(rig.engine.CurrentLevel, 128);
    EXPECT_NE(rig.readSettings().find("Brightness=64\r\n"), std::string::npos);
}

TEST(Save, ARefusedWriteIsReportedAndTheScreenStillComesBack) {
    EngineRig rig;
    rig.create();
    rig.engine.ApplyLevel(10);
    // A folder where the file should be: no program can write the file there, root included.
    std::filesystem::create_directory(rig.engine.settingsFile());
    rig.engine.FormDestroy();
    ASSERT_EQ(rig.shell.errors.size(), 1u);
    EXPECT_EQ(rig.shell.errors[0], "Unable to write to " + rig.engine.settingsFile().string() + ".");
    EXPECT_EQ(rig.screen().red[1], 256);
}

}  // namespace
}  // namespace duskvane::testing
