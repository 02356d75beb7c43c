/*
 * Gives code outside the main window one set of actions and one status to read. Actions go through
 * the window's own handlers or its engine, so they have the same effects as its controls. StatusOf
 * gathers a snapshot from gauges, timers and engine, and StatusWatch compares such snapshots to
 * report real differences only.
 */
#include "ui/WindowActions.h"

#include <QtWidgets/QCheckBox>

#include <algorithm>

#include "gauge/cm_LSVGauges.h"
#include "ui/Unit1.h"

namespace duskvane {

void PressDay(TForm1& form) { form.RestoreClick(); }

void PressNight(TForm1& form) { form.MinBrightClick(); }

void ChooseAutomaticMode(TForm1& form, bool automatic) {
    // click() toggles the box and runs its handler, as a person's click does.
    if (form.CheckBox1->isChecked() != automatic) form.CheckBox1->click();
}

void HoldLevel(TForm1& form, std::int32_t level) {
    // Hand mode comes first; if the box was ticked, its click handler has run before the level is
    // set.
    ChooseAutomaticMode(form, false);
    BrightnessEngine& engine = form.engine();
    engine.Dispatch([&engine, level] { engine.HoldBrightVolTo(level); });
}

void StepLevel(TForm1& form, std::int32_t step) {
    // Far steps are clamped before they are added: the gauge holds 1 to 150 whatever the sum.
    const std::int32_t span = kHighestLevel - kLowestLevel;
    // With levels 1 to 150 the span is 149, enough to reach either end from anywhere. At level 100
    // a step of -1000 becomes -149 and -49 is passed on; an unclamped step near the integer limit
    // could overflow the sum.
    HoldLevel(form, form.BrightVol->Progress() + std::clamp(step, -span, span));
}

std::optional<std::string> SetNightWarmth(TForm1& form, int kelvin) {
    // Starts from the present choices, so all but the temperature are handed back as they were. A
    // returned text is the reason the change was refused.
    NightChoices choices = form.engine().nightChoices();
    choices.nightKelvin = kelvin;
    return form.ApplyNightChoices(choices);
}

void OpenSettings(TForm1& form) { form.OpenSettings(); }

void ToggleWindow(TForm1& form, void (*bringToFront)(QWidget&)) {
    // A window merely covered by others still counts as shown, so it is minimised, not raised.
    if (form.isVisible() && !form.isMinimized())
        form.showMinimized();
    else
        bringToFront(form);
}

DimmerStatus StatusOf(const TForm1& form, const Clock& clock) {
    DimmerStatus status;
    status.level = form.BrightVol->Progress();
    status.minimum = form.Min_B->Progress();
    status.automatic = form.CheckBox1->isChecked();
    status.downTime = (form.DBHour->Text() + QLatin1Char(':') + form.DBMinute->Text()).toStdString();
    status.upTime = (form.UBHour->Text() + QLatin1Char(':') + form.UBMinute->Text()).toStdString();
    const ScheduleState schedule{status.automatic,          form.TimerDB->enabled(),      form.TimerUB->enabled(),
                                 form.DBHour->Progress(), form.DBMinute->Progress(), form.UBHour->Progress(),
                                 form.UBMinute->Progress()};
    SetWhatComesNext(status, schedule, clock.now());
    const BrightnessEngine& engine = form.engine();
    status.warmth = engine.warmthNow();
    status.nightWarmth = engine.nightWarmth();
    status.followSun = engine.sunSchedule().settings().followSun;
    // Without a computed day the sun note, times and place keep their defaults; each time and the
    // place is also filled in only if present.
    if (const auto& today = engine.sunSchedule().today()) {
        status.sunNote = today->whyNoFade;
        if (today->sunset) status.sunset = MinuteOfDayText(*today->sunset);
        if (today->sunrise) status.sunrise = MinuteOfDayText(*today->sunrise);
        if (today->location) status.place = DimmerStatus::Place{today->location->point, today->location->from};
    }
    const BacklightShare share = engine.backlightShare();
    status.backlightPercent = share.backlightPercent;
    status.coloursPercent = share.coloursPercent;
    status.backlightNote = share.note;
    status.monitors = engine.monitors();
    return status;
}

// The status at creation is the baseline and is not itself announced.
StatusWatch::StatusWatch(TForm1& form, const Clock& clock) : form_(form), clock_(clock), last_(current()) {
    connect(&form, &TForm1::stateChanged, this, [this] {
        // A press changes several values at once; one report once they are all set.
        if (pending_) return;
        pending_ = true;
        // Queued, so it runs once control is back in the event loop; with this object as context,
        // the call is dropped if the watch is destroyed first.
        QMetaObject::invokeMethod(this, [this] { publish(); }, Qt::QueuedConnection);
    });
}

void StatusWatch::publish() {
    // Cleared before anything is emitted, so a change made by a listener queues a further report.
    pending_ = false;
    DimmerStatus now = current();
    // A level that went from 80 to 90 and back before this ran gives an equal status and no
    // signal.
    if (now == last_) return;
    last_ = std::move(now);
    emit changed(last_);
}

}  // namespace duskvane
