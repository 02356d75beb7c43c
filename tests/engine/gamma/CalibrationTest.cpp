// The gamma device holding a level made from a recipe: each output's ramp at its own
// size from its own start-up ramp, recipes that differ per output, and a kept calibration
// that never compounds, not along a fade, not after Day, not across crashed runs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "OwnRamp.h"
#include "TempDir.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/MemoryGammaBackend.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {

void PrintTo(const ChannelRamps& ramp, std::ostream* os);  // GammaDeviceTest.cpp

namespace {

using Output = MemoryGammaBackend::Output;
using testing::OwnRamp;

RampRecipe Recipe(std::uint16_t level, int kelvin, bool keep) {
    RampRecipe r;
    r.level = level;
    r.white = WhitePointFor(kelvin);
    r.keepCalibration = keep;
    return r;
}

// Outputs at the ramp sizes of real hardware, each with a calibration of its own.
std::vector<Output> CalibratedScreen() {
    return {{"a", OwnRamp(256, 1)}, {"b", OwnRamp(1024, 2)}, {"c", OwnRamp(4096, 3)}};
}

TEST(GammaDeviceRecipe, EachOutputGetsTheRecipeAtItsSizeOnItsOwnStartupRamp) {
    const auto screen = CalibratedScreen();
    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();

    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "calibration kept" : "straight");
        const RampRecipe recipe = Recipe(64, 3400, keep);
        ASSERT_TRUE(device.setRecipe(recipe));
        for (std::size_t i = 0; i < screen.size(); ++i) {
            const std::size_t size = screen[i].ramp.size();
            EXPECT_EQ(memory->outputs()[i].ramp, BuildOutputRamp(recipe, keep ? screen[i].ramp : ChannelRamps{}, size))
                << screen[i].name;
        }
    }
    ASSERT_TRUE(device.restoreStartupRamps());
    for (std::size_t i = 0; i < screen.size(); ++i) EXPECT_EQ(memory->outputs()[i].ramp, screen[i].ramp);
}

// A ramp that cannot be read, or reads all zero, is no calibration: neutral stands in
// for it at Day, and the level is the straight one, exactly as without calibration.
TEST(GammaDeviceRecipe, AnOutputWhoseRampCannotBeReadHasNoCalibrationToKeep) {
    std::vector<Output> screen{{"unreadable", OwnRamp(1024, 1)}, {"black", OwnRamp(1024, 0)}};
    screen[0].readable = false;
    screen[1].ramp = ChannelRamps{std::vector<std::uint16_t>(1024), std::vector<std::uint16_t>(1024),
                                  std::vector<std::uint16_t>(1024)};
    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    const RampRecipe warm = Recipe(90, 2800, true);
    ASSERT_TRUE(device.setRecipe(warm));
    for (const auto& out : memory->outputs()) EXPECT_EQ(out.ramp, BuildOutputRamp(warm, {}, 1024)) << out.name;
}

// The recipe is asked per output, whenever an output is written anew: an output that
// lights up later gets its own, on its own start-up ramp.
TEST(GammaDeviceRecipe, RecipesMayDifferPerOutputAndAreAskedForALateOutputToo) {
    auto screen = CalibratedScreen();
    screen[2].lit = false;
    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();

    std::vector<std::string> asked;
    auto recipeFor = [&asked](const GammaDevice::OutputId& output) {
        asked.push_back(output.name);
        return Recipe(output.name == "b" ? 30 : 100, 2500, true);
    };
    ASSERT_TRUE(device.setRecipes(recipeFor));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(memory->outputs()[0].ramp, BuildOutputRamp(Recipe(100, 2500, true), screen[0].ramp, 256));
    EXPECT_EQ(memory->outputs()[1].ramp, BuildOutputRamp(Recipe(30, 2500, true), screen[1].ramp, 1024));
    EXPECT_EQ(memory->outputs()[2].ramp, screen[2].ramp) << "a dark output is not written";

    const ChannelRamps ownOfC = OwnRamp(4096, 11);
    memory->outputs()[2].ramp = ownOfC;
    memory->outputs()[2].lit = true;
    memory->notifyChanged();
    device.processNotifications();
    EXPECT_EQ(asked.back(), "c");
    EXPECT_EQ(memory->outputs()[2].ramp, BuildOutputRamp(Recipe(100, 2500, true), ownOfC, 4096));

    ASSERT_TRUE(device.restoreStartupRamps());
    EXPECT_EQ(memory->outputs()[1].ramp, screen[1].ramp);
    EXPECT_EQ(memory->outputs()[2].ramp, ownOfC);
}

// Every level is made from the start-up ramp, never from what the screen shows: a whole
// fade down and up, Day in between, a repair, and the screen is its calibration again
// at 128.
TEST(GammaDeviceRecipe, AKeptCalibrationNeverCompoundsWithinARun) {
    const auto screen = CalibratedScreen();
    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();

    for (int level = 128; level >= 1; --level)
        device.setRecipe(Recipe(static_cast<std::uint16_t>(level), WarmthAtLevel(level, 0, 2000), true));
    const RampRecipe night = Recipe(1, 2000, true);
    EXPECT_EQ(memory->outputs()[1].ramp, BuildOutputRamp(night, screen[1].ramp, 1024));

    device.restoreStartupRamps();
    device.setRecipe(night);
    EXPECT_EQ(memory->outputs()[1].ramp, BuildOutputRamp(night, screen[1].ramp, 1024)) << "after Day";

    memory->outputs()[0].ramp = OwnRamp(256, 40);  // someone reset output a
    EXPECT_EQ(device.repair(), 1);
    EXPECT_EQ(memory->outputs()[0].ramp, BuildOutputRamp(night, screen[0].ramp, 256)) << "after a repair";

    for (int level = 1; level <= 128; ++level)
        device.setRecipe(Recipe(static_cast<std::uint16_t>(level), WarmthAtLevel(level, 0, 2000), true));
    for (std::size_t i = 0; i < screen.size(); ++i)
        EXPECT_EQ(memory->outputs()[i].ramp, screen[i].ramp) << screen[i].name << " is its calibration again";
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process that wrote the record is gone: its record names a writer no longer running.
void EndWithoutRestoring(const std::filesystem::path& file) {
    auto record = DecodeRampRecord(ReadBytes(file));
    ASSERT_TRUE(record);
    record->pidStart += 1;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << EncodeRampRecord(*record);
}

// Start on a calibrated screen, keep the calibration, crash with the screen warm and dim;
// start again, crash again; the third start still builds on the calibration (the record's
// start-up ramp), not on the dim ramp it finds, and its Day puts the calibration back.
TEST(GammaDeviceRecipe, AKeptCalibrationNeverCompoundsAcrossCrashedRuns) {
    testing::TempDir dir;
    const auto file = dir.path() / "ramps.rec";
    std::vector<Output> screen = CalibratedScreen();
    const std::vector<Output> calibrated = screen;
    const RampRecipe evening = Recipe(64, WarmthAtLevel(64, 0, 3400), true);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto backend = std::make_unique<MemoryGammaBackend>(screen);
        auto* memory = backend.get();
        GammaDevice crashing(std::move(backend));
        crashing.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
        EXPECT_EQ(crashing.saveStartupRamps(), ResampleTo256(calibrated[0].ramp));
        ASSERT_TRUE(crashing.setRecipe(evening));
        for (std::size_t i = 0; i < screen.size(); ++i)
            ASSERT_EQ(memory->outputs()[i].ramp,
                      BuildOutputRamp(evening, calibrated[i].ramp, calibrated[i].ramp.size()))
                << calibrated[i].name;
        screen = memory->outputs();
        ASSERT_NO_FATAL_FAILURE(EndWithoutRestoring(file));
    }

    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice next(std::move(backend));
    next.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
    next.saveStartupRamps();
    ASSERT_TRUE(next.setRecipe(Recipe(128, kNeutralKelvin, true)));
    for (std::size_t i = 0; i < screen.size(); ++i)
        EXPECT_EQ(memory->outputs()[i].ramp, calibrated[i].ramp) << "level 128 shows the calibration itself";
    ASSERT_TRUE(next.restoreStartupRamps());
    for (std::size_t i = 0; i < screen.size(); ++i) EXPECT_EQ(memory->outputs()[i].ramp, calibrated[i].ramp);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace duskvane
