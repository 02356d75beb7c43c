// The backlight device the kernel's documentation prefers, and its sysfs file written
// directly where it is writable for us.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FakeSysfs.h"
#include "Unprivileged.h"
#include "engine/backlight/BacklightDevice.h"
#include "engine/backlight/SysfsBacklightWriter.h"

namespace duskvane {
namespace {

using Device = testing::FakeSysfs::Device;

TEST(BacklightDeviceChoice, TableOfCases) {
    struct Case {
        const char* name;
        std::vector<Device> devices;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {"firmware before platform before raw",
         {{"intel_backlight", "raw"}, {"dell_backlight", "platform"}, {"acpi_video0", "firmware"}}, "acpi_video0"},
        {"platform before raw", {{"amdgpu_bl0", "raw"}, {"thinkpad_screen", "platform"}}, "thinkpad_screen"},
        {"raw before an unknown type", {{"odd", "backlight"}, {"intel_backlight", "raw"}}, "intel_backlight"},
        {"a raw device of an enabled connector first",
         {{"amdgpu_bl0", "raw", 255, 128, "disabled"}, {"intel_backlight", "raw", 255, 128, "enabled"}},
         "intel_backlight"},
        {"one that does not say comes before a disabled one",
         {{"amdgpu_bl0", "raw", 255, 128, "disabled"}, {"nv_backlight", "raw"}}, "nv_backlight"},
        {"then by name", {{"b_backlight", "raw"}, {"a_backlight", "raw"}}, "a_backlight"},
        {"a device without a range is skipped", {{"acpi_video0", "firmware", 0}, {"intel_backlight", "raw"}},
         "intel_backlight"},
        {"no device", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeSysfs sysfs;
        for (const auto& device : c.devices) sysfs.add(device);
        std::string why;
        const auto chosen = ChooseBacklightDevice(sysfs.root(), &why);
        if (!c.chosen) {
            EXPECT_FALSE(chosen);
            EXPECT_NE(why.find("class/backlight"), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(chosen) << why;
        EXPECT_EQ(chosen->name, c.chosen);
        EXPECT_EQ(chosen->folder, sysfs.folder(c.chosen));
    }
}

TEST(BacklightDeviceChoice, GarbageInMaxBrightnessIsNoRange) {
    testing::FakeSysfs sysfs;
    const auto folder = sysfs.add({"broken", "firmware"});
    std::ofstream(folder / "max_brightness", std::ios::trunc) << "lots\n";
    sysfs.add({"intel_backlight", "raw"});
    EXPECT_EQ(ChooseBacklightDevice(sysfs.root())->name, "intel_backlight");
}

TEST(BacklightDeviceRead, BrightnessFirstThenActualBrightness) {
    testing::FakeSysfs sysfs;
    sysfs.add({"intel_backlight", "raw", 1000, 700});
    sysfs.add({"acpi_video0", "firmware", 15, 9, std::nullopt, false});
    const auto devices = ListBacklightDevices(sysfs.root());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(ReadBacklightDevice(devices[0]), (BacklightValue{9, 15})) << "only actual_brightness there";
    std::ofstream(devices[1].folder / "actual_brightness", std::ios::trunc) << "650\n";
    EXPECT_EQ(ReadBacklightDevice(devices[1]), (BacklightValue{700, 1000})) << "the value last set";

    std::filesystem::remove_all(devices[1].folder);
    std::string why;
    EXPECT_FALSE(ReadBacklightDevice(devices[1], &why)) << "a device that went away";
    EXPECT_FALSE(why.empty());
}

TEST(BacklightDeviceRead, SysfsRootFollowsDuskvaneSysfs) {
    ::setenv("DUSKVANE_SYSFS", "/tmp/elsewhere", 1);
    EXPECT_EQ(SysfsRoot(), "/tmp/elsewhere");
    ::unsetenv("DUSKVANE_SYSFS");
    EXPECT_EQ(SysfsRoot(), "/sys");
}

TEST(SysfsBacklightWriterTest, WritesTheValueAndReadsItBack) {
    testing::FakeSysfs sysfs;
    sysfs.add({"intel_backlight", "raw", 1000, 700});
    SysfsBacklightWriter writer(*ChooseBacklightDevice(sysfs.root()));
    EXPECT_EQ(writer.key(), "sysfs:intel_backlight");
    EXPECT_TRUE(writer.writable());
    ASSERT_TRUE(writer.write(350)) << writer.why();
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 350);
    EXPECT_EQ(writer.read(), (BacklightValue{350, 1000}));
}

// As sysfs leaves it: the file root's, writable by root alone, unless a udev rule gives
// it to a group. The test acts as an unprivileged user, also when the suite runs as root.
TEST(SysfsBacklightWriterTest, AFileNotWritableForUsIsRefusedWithItsReason) {
    testing::FakeSysfs sysfs;
    const auto folder = sysfs.add({"intel_backlight", "raw", 1000, 700});
    const auto device = *ChooseBacklightDevice(sysfs.root());
    namespace fs = std::filesystem;
    fs::permissions(folder / "brightness", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        SysfsBacklightWriter writer(device);
        EXPECT_TRUE(writer.read()) << "anyone may read it";
        EXPECT_FALSE(writer.writable());
        EXPECT_NE(writer.why().find("Permission denied"), std::string::npos) << writer.why();
        EXPECT_FALSE(writer.write(100));
    }));
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 700);

    // The udev rule's doing: the file now the user's to write.
    testing::HandToUnprivilegedUser(folder / "brightness");
    fs::permissions(folder / "brightness", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        SysfsBacklightWriter writer(device);
        EXPECT_TRUE(writer.writable()) << writer.why();
        EXPECT_TRUE(writer.write(100)) << writer.why();
    }));
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 100);
}

}  // namespace
}  // namespace duskvane
