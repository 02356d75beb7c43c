#include "BacklightChoice.h"
#include "WmiBacklightWriter.h"

namespace duskvane {

// Windows dims a laptop's own panel through WMI; external monitors are DDC/CI's.
BacklightChoice ChooseBacklightWriters() {
    BacklightChoice choice;
    std::string why;
    auto calls = OpenWmiBrightness(&why);
    if (calls)
        choice.writers.push_back(std::make_unique<WmiBacklightWriter>(std::move(calls)));
    else
        choice.absent.push_back(why);
    return choice;
}

std::unique_ptr<BacklightWriter> OpenBacklightWriter(const std::string& key, std::string* why) {
    if (key != "wmi") {
        if (why) *why = "\"" + key + "\" names no way of setting a backlight on Windows";
        return nullptr;
    }
    auto calls = OpenWmiBrightness(why);
    if (!calls) return nullptr;
    return std::make_unique<WmiBacklightWriter>(std::move(calls));
}

}  // namespace duskvane
