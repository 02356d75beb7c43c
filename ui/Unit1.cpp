#include "Unit1.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include "gauge/LampTextures.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/AccessibleNames.h"
#include "ui/AppIcon.h"
#include "ui/BandGradient.h"
#include "ui/Fonts.h"
#include "ui/HoldButton.h"
#include "ui/QtTimer.h"
#include "ui/WindowStyle.h"
#include "ui/WallClockWatch.h"
#include "ui/settings/SettingsDialog.h"

namespace duskvane {

namespace {

constexpr QRgb kBlack = 0x000000, kGreen = 0x008000, kLime = 0x00FF00, kAqua = 0x00FFFF, kNavy = 0x000080;

void SetTextColour(QWidget& widget, QRgb colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    palette.setColor(QPalette::ButtonText, QColor(colour));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(colour).darker(160));
    widget.setPalette(palette);
}

// Group boxes and the check box paint themselves black; the gradient shows only
// in the gaps between the controls.
void SetBlackBackground(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(kBlack));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

QGroupBox* MakeGroupBox(QWidget* parent, int left, int top, int width, int height, const char* caption,
                        QRgb colour) {
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    box->setGeometry(left, top, width, height);
    box->setFont(DesignFont("MS Sans Serif", 11, true));
    SetTextColour(*box, colour);
    SetBlackBackground(*box);
    return box;
}

HoldButton* MakeEditorButton(QGroupBox* box, int left, int top, const char* caption) {
    auto* button = new HoldButton(QString::fromLatin1(caption), box);
    button->setGeometry(left, top, 33, 20);
    button->setFont(DesignFont("MS Sans Serif", 19, true));
    SetTextColour(*button, kNavy);
    return button;
}

QPushButton* MakeActionButton(QWidget* parent, int left, int top, const char* caption) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(left, top, 35, 38);
    button->setFont(DesignFont("Arial", 11, true));
    button->setAutoDefault(false);
    SetTextColour(*button, kGreen);
    return button;
}

// A gauge with the window's stored settings, applied in the order a stored gauge is restored.
TLSVGauge* MakeGauge(QGroupBox* box, int top, std::int32_t min, std::int32_t max, std::int32_t progress,
                     bool transparentFore, const QImage& foreTexture) {
    auto* gauge = new TLSVGauge(box);
    gauge->setGeometry(42, top, 92, 20);
    TLSVGauge::LoadingScope loading(*gauge);
    gauge->SetForeColor(clNavy);
    TGFont font;
    font.SetName(QStringLiteral("MS Sans Serif"));
    font.SetHeight(-13);
    font.SetStyle(fsBold);
    font.SetColor(clBlack);
    gauge->SetFont(font);
    gauge->SetMinValue(min);
    gauge->SetMaxValue(max);
    gauge->SetProgress(progress);
    gauge->SetShowText(false);
    gauge->SetText(QStringLiteral("0"));
    gauge->SetTextureOnBack(LampBackgroundTexture());
    gauge->SetTextureOnFore(foreTexture);
    gauge->SetTransparentFore(transparentFore);
    gauge->SetTransparentBack(false);
    gauge->SetForeAsBlocks(false);
    gauge->SetForeBlockSize(0);
    gauge->SetTextInCenterFore(false);
    gauge->SetPie3DHeight(20);
    gauge->SetPie3DColor(clBlack);
    gauge->SetEdge(0);
    gauge->SetRunningStrip(false);
    gauge->SetRuningStep(1);
    gauge->SetVerTextAlignment(taBottom);
    return gauge;
}

}  // namespace

TimerFactory QtTimerFactory() {
    return [](std::uint32_t interval, bool enabled) -> std::unique_ptr<Timer> {
        // Precise: Timer1 must fire just after the turn of the minute, where a coarse
        // timer of a minute may be a few seconds off.
        return std::make_unique<QtTimer>(interval, enabled, Qt::PreciseTimer);
    };
}

QImage Form1IconImage() { return AppIconImage(kAppIconFrame); }

TForm1::TForm1(Form1Services services, QWidget* parent) : QWidget(parent), clock_(services.clock) {
    setWindowTitle(QStringLiteral("Duskvane"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(415, 113);
    // The 16-pixel picture, and larger renderings of it for taskbars and switchers.
    setWindowIcon(AppWindowIcon());
    setFont(DesignFont("Arial", 11, false));
    SetTextColour(*this, kGreen);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(kBlack));
    setPalette(palette);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    // Timer1 runs the tick at each turn of the minute; the tick scheduler arms it.
    Timer1 = services.timers(100, false);
    TimerDB = services.timers(100, false);
    TimerUB = services.timers(100, false);
    TimerMinBright = services.timers(50, false);
    TickSoon = services.timers(TickScheduler::kSoonInterval, false);
    PreviewTimer = services.timers(BrightnessEngine::kPreviewMs, false);
    BuildControls();
    ApplyWindowStyle(*this);
    SetAccessibleNames(*this);

    dbHour_ = std::make_unique<GaugeValue>(*DBHour);
    dbMinute_ = std::make_unique<GaugeValue>(*DBMinute);
    ubHour_ = std::make_unique<GaugeValue>(*UBHour);
    ubMinute_ = std::make_unique<GaugeValue>(*UBMinute);
    minB_ = std::make_unique<GaugeValue>(*Min_B);
    brightVol_ = std::make_unique<GaugeValue>(*BrightVol);
    db_ = std::make_unique<GroupBoxPanel>(*DB);
    ub_ = std::make_unique<GroupBoxPanel>(*UB);
    minMaxB_ = std::make_unique<GroupBoxPanel>(*MinMaxB);
    brightnessIn_ = std::make_unique<GroupBoxPanel>(*BrightnessIn);
    checkBox1_ = std::make_unique<CheckBoxSwitch>(*CheckBox1);
    shell_ = std::make_unique<WindowShell>(*this);
    engine_ = std::make_unique<BrightnessEngine>(
        EngineControls{*dbHour_, *dbMinute_, *ubHour_, *ubMinute_, *minB_, *brightVol_, *db_, *ub_, *minMaxB_,
                       *brightnessIn_, *checkBox1_, *Timer1, *TimerDB, *TimerUB, *TimerMinBright, *shell_},
        services.gamma, services.clock, std::move(services.settingsFile));
    engine_->setPreviewTimer(PreviewTimer.get());
    if (services.backlights) engine_->setBacklightServices(std::move(*services.backlights));
    if (services.monitors) engine_->setMonitorServices(std::move(*services.monitors));
    WireControls();
    WireTick(services.clock);
    WireSettings();
    FormCreate();
}

TForm1::~TForm1() {
    settings_.reset();
    FormDestroy();
    engine_->setPreviewTimer(nullptr);
    tick_.reset();
}

void TForm1::BuildControls() {
    Restore = MakeActionButton(this, 373, 28, "Day");
    DB = MakeGroupBox(this, 8, 0, 177, 65, "Start down brightness 00:00", kLime);
    UB = MakeGroupBox(this, 192, 0, 177, 65, "Start up brightness 00:00", kLime);
    CheckBox1 = new QCheckBox(QStringLiteral("H"), this);
    CheckBox1->setGeometry(372, 6, 37, 17);
    CheckBox1->setFont(DesignFont("MS Sans Serif", 13, true));
    SetTextColour(*CheckBox1, kAqua);
    SetBlackBackground(*CheckBox1);
    MinMaxB = MakeGroupBox(this, 8, 67, 177, 42, "Min bright  (0-127) - 0", kAqua);
    BrightnessIn = MakeGroupBox(this, 192, 67, 177, 42, "Brightness volume - 128", kLime);
    MinBright = MakeActionButton(this, 373, 72, "Night");

    Button1 = MakeEditorButton(DB, 8, 17, "-");
    DBHour = MakeGauge(DB, 17, 0, 23, 0, false, LampRedTexture());
    Button2 = MakeEditorButton(DB, 136, 17, "+");
    Button3 = MakeEditorButton(DB, 136, 40, "+");
    DBMinute = MakeGauge(DB, 40, 0, 59, 0, false, LampYellowTexture());
    Button4 = MakeEditorButton(DB, 8, 40, "-");
    Button5 = MakeEditorButton(UB, 8, 17, "-");
    UBHour = MakeGauge(UB, 17, 0, 23, 0, false, LampRedTexture());
    Button7 = MakeEditorButton(UB, 136, 17, "+");
    Button8 = MakeEditorButton(UB, 136, 40, "+");
    UBMinute = MakeGauge(UB, 40, 0, 59, 0, false, LampYellowTexture());
    Button6 = MakeEditorButton(UB, 8, 40, "-");
    Button9 = MakeEditorButton(MinMaxB, 8, 17, "-");
    Min_B = MakeGauge(MinMaxB, 17, 0, 127, 0, true, LampCyanTexture());
    Button10 = MakeEditorButton(MinMaxB, 136, 17, "+");
    Button11 = MakeEditorButton(BrightnessIn, 8, 17, "-");
    BrightVol = MakeGauge(BrightnessIn, 17, 1, 150, 1, false, LampGreenTexture());
    Button12 = MakeEditorButton(BrightnessIn, 136, 17, "+");

    // Tab order: the window's controls in turn, each group box's buttons inside it.
    QWidget* const tabOrder[] = {Restore, Button1, Button2,  Button3,  Button4,  Button5,  Button7, Button8,
                                 Button6, CheckBox1, Button9, Button10, Button11, Button12, MinBright};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::WireControls() {
    connect(Restore, &QPushButton::clicked, this, [this] { RestoreClick(); });
    connect(MinBright, &QPushButton::clicked, this, [this] { MinBrightClick(); });
    // clicked() comes from the user only; the engine runs the handler itself when it
    // changes the box from code.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

    BrightnessEngine& e = *engine_;
    const std::pair<HoldButton*, void (BrightnessEngine::*)()> presses[] = {
        {Button1, &BrightnessEngine::Button1MouseDown},   {Button2, &BrightnessEngine::Button2MouseDown},
        {Button3, &BrightnessEngine::Button3MouseDown},   {Button4, &BrightnessEngine::Button4MouseDown},
        {Button5, &BrightnessEngine::Button5MouseDown},   {Button6, &BrightnessEngine::Button6MouseDown},
        {Button7, &BrightnessEngine::Button7MouseDown},   {Button8, &BrightnessEngine::Button8MouseDown},
        {Button9, &BrightnessEngine::Button9MouseDown},   {Button10, &BrightnessEngine::Button10MouseDown},
        {Button11, &BrightnessEngine::Button11MouseDown}, {Button12, &BrightnessEngine::Button12MouseDown},
    };
    for (const auto& [button, press] : presses) {
        connect(button, &HoldButton::mouseDown, this, [&e, press] { e.Dispatch([&e, press] { (e.*press)(); }); });
        connect(button, &HoldButton::mouseUp, this, [this] { Button1MouseUp(); });
    }
}

void TForm1::WireTick(const Clock& clock) {
    tick_ = std::make_unique<TickScheduler>(*Timer1, *TickSoon, clock, [this] { Timer1Timer(); },
                                            [this](const std::string& message) { engine_->ReportError(message); });
    auto changed = [this] { StateChanged(); };
    for (TLSVGauge* gauge : {DBHour, DBMinute, UBHour, UBMinute, Min_B, BrightVol})
        connect(gauge, &TLSVGauge::ValueChanged, this, changed);
    connect(CheckBox1, &QCheckBox::toggled, this, changed);
    // The status shows the backlight's part: a person's value, a writer that failed.
    engine_->setOnBacklightChange([this] { emit stateChanged(); });
    TimerDB->setOnEnabledChange(changed);
    TimerUB->setOnEnabledChange(changed);
    // A preview's start and end change the warmth the screen shows.
    PreviewTimer->setOnEnabledChange(changed);
    // A clock set forward or a resume may have skipped a down or up minute.
    clockWatch_ = std::make_unique<WallClockWatch>([this] { ResumedOrClockSet(); });
}

void TForm1::StateChanged() {
    if (tick_) tick_->inputChanged();
    emit stateChanged();
}

void TForm1::WireSettings() {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(shortcut, &QShortcut::activated, this, [this] { OpenSettings(); });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    // Made when first asked for: most runs never open it.
    if (!ContextMenu) {
        ContextMenu = new QMenu(this);
        ContextMenu->setAccessibleName(QStringLiteral("Window menu"));
        QAction* settings = ContextMenu->addAction(QStringLiteral("Settings\u2026"));
        connect(settings, &QAction::triggered, this, [this] { OpenSettings(); });
    }
    ContextMenu->popup(event->globalPos());
    event->accept();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The settings window goes with the main window (a Quit from the tray), its choices untaken.
    if (settings_ && settings_->isVisible()) settings_->reject();
    QWidget::closeEvent(event);
}

void TForm1::OpenSettings() {
    if (!settings_ || !settings_->isVisible()) settings_ = std::make_unique<SettingsDialog>(*this, clock_);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

std::optional<std::string> TForm1::ApplyNightChoices(const NightChoices& choices) {
    std::optional<std::string> refused;
    engine_->Dispatch([this, &choices, &refused] {
        engine_->EndPreview();
        refused = engine_->ApplyNightChoices(choices);
    });
    StateChanged();
    return refused;
}

void TForm1::FormCreate() { engine_->Dispatch([this] { engine_->FormCreate(); }); }

void TForm1::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    engine_->Dispatch([this] { engine_->FormDestroy(); });
}

void TForm1::RestoreClick() { engine_->Dispatch([this] { engine_->RestoreClick(); }); }
void TForm1::MinBrightClick() { engine_->Dispatch([this] { engine_->MinBrightClick(); }); }
void TForm1::ResumedOrClockSet() {
    // Following the sun, the new day's times first: the catch-up compares them.
    engine_->Dispatch([this] { engine_->SunDayMayHaveChanged(); });
    engine_->Dispatch([this] { engine_->CatchUpMissedMinute(); });
    if (tick_) tick_->wallClockChanged();
}
void TForm1::CheckBox1Click() { engine_->Dispatch([this] { engine_->CheckBox1Click(); }); }
void TForm1::Timer1Timer() { engine_->Dispatch([this] { engine_->Timer1Timer(); }); }
void TForm1::TimerDBTimer() { engine_->Dispatch([this] { engine_->TimerDBTimer(); }); }
void TForm1::TimerUBTimer() { engine_->Dispatch([this] { engine_->TimerUBTimer(); }); }
void TForm1::TimerMinBrightTimer() { engine_->Dispatch([this] { engine_->TimerMinBrightTimer(); }); }
void TForm1::Button1MouseUp() { engine_->Dispatch([this] { engine_->Button1MouseUp(); }); }

bool TForm1::QueryEndSession() {
    close();
    return true;
}

void TForm1::paintEvent(QPaintEvent*) { FormPaint(); }

void TForm1::FormPaint() {
    QPainter painter(this);
    PaintBandGradient(painter, width(), height());
}

}  // namespace duskvane
