#include "AccessibleNames.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"
#include "ui/Unit1.h"

namespace duskvane {

namespace {

void Name(QWidget* widget, const QString& name, const QString& description = {}) {
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// A value's gauge and its two buttons. The gauge keeps no description, so it is
// described by its value as that changes.
void NameEditor(const QString& value, HoldButton* decrease, TLSVGauge* gauge, HoldButton* increase) {
    const QString hold = QStringLiteral("Hold down with the mouse to step the value");
    Name(decrease, value + QStringLiteral(": decrease"), hold);
    Name(gauge, value);
    Name(increase, value + QStringLiteral(": increase"), hold);
}

}  // namespace

void SetAccessibleNames(TForm1& f) {
    const QString locked = QStringLiteral("Its buttons are locked in automatic mode.");
    Name(f.DB, QStringLiteral("Down time"), QStringLiteral("The screen starts fading down at this time. ") + locked);
    Name(f.UB, QStringLiteral("Up time"), QStringLiteral("The screen starts fading back up at this time. ") + locked);
    Name(f.MinMaxB, QStringLiteral("Minimum level"),
         QStringLiteral("The evening fade stops one above this level, 0 to 127. ") + locked);
    Name(f.BrightnessIn, QStringLiteral("Level"),
         QStringLiteral("The screen's brightness now, 1 to 150; 128 is normal. ") + locked);
    Name(f.CheckBox1, QStringLiteral("Automatic mode"),
         QStringLiteral("Checked: the screen fades down at the down time and back up at the up time"));
    Name(f.Restore, QStringLiteral("Day"), QStringLiteral("Puts back the brightness the screen had at start-up"));
    Name(f.MinBright, QStringLiteral("Night"), QStringLiteral("Dims the screen to the minimum level at once"));

    NameEditor(QStringLiteral("Down time, hour"), f.Button1, f.DBHour, f.Button2);
    NameEditor(QStringLiteral("Down time, minute"), f.Button4, f.DBMinute, f.Button3);
    NameEditor(QStringLiteral("Up time, hour"), f.Button5, f.UBHour, f.Button7);
    NameEditor(QStringLiteral("Up time, minute"), f.Button6, f.UBMinute, f.Button8);
    NameEditor(QStringLiteral("Minimum level"), f.Button9, f.Min_B, f.Button10);
    NameEditor(QStringLiteral("Level"), f.Button11, f.BrightVol, f.Button12);
}

}  // namespace duskvane
