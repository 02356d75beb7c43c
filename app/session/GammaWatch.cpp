#include "app/session/GammaWatch.h"

#include <cstdio>

#include "engine/gamma/GammaDevice.h"
#include "ui/DimmingNotice.h"
#include "ui/QtTimer.h"

namespace duskvane {

void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot) {
    if (gamma.canDim()) return;
    std::string why = whyNot;
    if (why.empty()) {
        // The backend opened, but every output refused (each has had its own warning).
        why = "the display refused gamma control of every output (another program may hold it)";
        std::fprintf(stderr, "duskvane: cannot change the screen's brightness: %s; running without it\n",
                     why.c_str());
    }
    new DimmingNotice(window, QString::fromStdString(why), std::make_unique<QtTimer>(DimmingNotice::kShownMs, false));
}

}  // namespace duskvane
