#include "app/session/DisplayLoss.h"

#include <QtCore/QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/gamma/GammaDevice.h"
#include "ui/Unit1.h"

namespace duskvane {

namespace {

struct State {
    bool active = false;
    bool settled = false;
    TForm1* form = nullptr;
    GammaDevice* gamma = nullptr;
    QtMessageHandler previousHandler = nullptr;
};
State g_state;

void Settle() {
    if (!g_state.active || g_state.settled) return;
    g_state.settled = true;
    std::string saved = "settings not loaded yet";
    if (g_state.form) {
        // The backlight did not go with the display: it gets its start-up value back.
        g_state.form->engine().RestoreBacklights();
        const auto failure = g_state.form->engine().SaveSettingsWithoutDisplay();
        saved = failure ? *failure : "settings saved to " + g_state.form->engine().settingsFile().string();
    }
    if (g_state.gamma) g_state.gamma->forgetRecord();
    std::fprintf(stderr, "duskvane: the display went away; %s\n", saved.c_str());
    std::fflush(stderr);
}

extern "C" void SettleAtExit() { Settle(); }

// Qt's own words for the same event would make a second line.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_state.active && message.startsWith(QLatin1String("The X11 connection broke"))) return;
    if (g_state.previousHandler) g_state.previousHandler(type, context, message);
}

}  // namespace

DisplayLossGuard::DisplayLossGuard() {
    static const bool registered = std::atexit(SettleAtExit) == 0;
    (void)registered;
    g_state = State{};
    g_state.active = true;
    g_state.previousHandler = qInstallMessageHandler(FilterMessages);
}

DisplayLossGuard::~DisplayLossGuard() {
    qInstallMessageHandler(g_state.previousHandler);
    g_state = State{};
}

void DisplayLossGuard::watch(TForm1* form, GammaDevice* gamma) {
    g_state.form = form;
    g_state.gamma = gamma;
}

void DisplayLossGuard::release() { g_state.active = false; }

void DisplayLossGuard::displayLost() {
    Settle();
    std::exit(1);
}

}  // namespace duskvane
