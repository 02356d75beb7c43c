#include "ui/tray/TrayIcon.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include "ui/Unit1.h"
#include "ui/WindowActions.h"

#ifdef DUSKVANE_HAVE_QTDBUS
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>

#include "ui/tray/StatusNotifierItem.h"
#endif

namespace duskvane {

namespace {

#ifdef DUSKVANE_HAVE_QTDBUS
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
#endif

// Where Qt's own icon can be shown: the notification area on Windows, an XEmbed tray on
// X11. Elsewhere (Wayland without a StatusNotifierItem panel, offscreen) there is no tray.
bool SystemTrayIconCanShow() {
#ifdef Q_OS_WIN
    return true;
#else
    return QGuiApplication::platformName() == QLatin1String("xcb");
#endif
}

}  // namespace

TrayIcon::TrayIcon(TForm1& form, StatusWatch& status, void (*bringToFront)(QWidget&))
    : form_(form), status_(status), bringToFront_(bringToFront) {
    menu_ = std::make_unique<QMenu>();
    for (const TrayMenuEntry& entry : TrayMenu(status_.current())) {
        QAction* action = menu_->addAction(QString::fromStdString(entry.text));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        action->setData(static_cast<int>(entry.command));
        const TrayCommand command = entry.command;
        connect(action, &QAction::triggered, this, [this, command](bool checked) { run(command, checked); });
        if (command == TrayCommand::Settings) menu_->addSeparator();
    }
    connect(&status_, &StatusWatch::changed, this, [this](const DimmerStatus& s) { update(s); });
    offerOnSessionBus();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::shown() const {
    return icon_ != nullptr || hostSeen_;
}

// Without a session bus (Windows, or none running) Qt's icon is the only one.
void TrayIcon::offerOnSessionBus() {
#ifdef DUSKVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        createSystemTrayIcon();
        return;
    }
    StatusNotifierItem::Actions actions;
    actions.activate = [this] { ToggleWindow(form_, bringToFront_); };
    actions.scroll = [this](int delta) { scroll(delta); };
    actions.run = [this](TrayCommand command, bool checked) { run(command, checked); };
    actions.contextMenu = [this](int x, int y) { menu_->popup(QPoint(x, y)); };
    item_ = new StatusNotifierItem(bus, form_.windowIcon(), status_.current(), std::move(actions));
    item_->setParent(this);
    // A panel started, or restarted, after us.
    watcherWatch_ = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcherWatch_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        item_->registerWithWatcher();
        askWhetherHostRegistered();
    });
    // A watcher without a host yet tells when one registers.
    bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    if (bus.interface() && bus.interface()->isServiceRegistered(kWatcherService)) {
        item_->registerWithWatcher();
        askWhetherHostRegistered();  // its answer decides whether an XEmbed icon is needed
        return;
    }
#endif
    createSystemTrayIcon();
}

void TrayIcon::askWhetherHostRegistered() {
#ifdef DUSKVANE_HAVE_QTDBUS
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError())
            qWarning("duskvane: the panel's tray watcher does not answer (%s)", qPrintable(reply.error().message()));
        if (!reply.isError() && reply.value().variant().toBool())
            hostRegistered();
        else if (!hostSeen_)
            createSystemTrayIcon();
    });
#endif
}

void TrayIcon::hostRegistered() {
    hostSeen_ = true;
    icon_.reset();
}

void TrayIcon::createSystemTrayIcon() {
    if (icon_ || hostSeen_ || !SystemTrayIconCanShow()) return;
    icon_ = std::make_unique<QSystemTrayIcon>(form_.windowIcon());
    icon_->setContextMenu(menu_.get());
    icon_->installEventFilter(this);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) ToggleWindow(form_, bringToFront_);
    });
    icon_->setToolTip(QString::fromStdString(TrayToolTip(status_.current())));
    // Shown even when no tray is there yet: on X11 Qt docks it once a tray appears.
    icon_->show();
}

void TrayIcon::update(const DimmerStatus& status) {
    if (icon_) icon_->setToolTip(QString::fromStdString(TrayToolTip(status)));
#ifdef DUSKVANE_HAVE_QTDBUS
    if (item_) item_->update(status);
#endif
    const std::vector<TrayMenuEntry> entries = TrayMenu(status);
    for (QAction* action : menu_->actions()) {
        for (const TrayMenuEntry& entry : entries)
            if (!action->isSeparator() && action->data().toInt() == static_cast<int>(entry.command))
                action->setChecked(entry.checked);
    }
}

void TrayIcon::run(TrayCommand command, bool checked) {
    switch (command) {
        case TrayCommand::Day: PressDay(form_); break;
        case TrayCommand::Night: PressNight(form_); break;
        case TrayCommand::AutomaticMode: ChooseAutomaticMode(form_, checked); break;
        case TrayCommand::ShowWindow: bringToFront_(form_); break;
        case TrayCommand::Settings: OpenSettings(form_); break;
        case TrayCommand::Quit: form_.close(); break;  // the close box: settings written, ramp put back
    }
}

void TrayIcon::scroll(int angleDelta) {
    if (const auto level = scroll_.turned(status_.current(), angleDelta)) HoldLevel(form_, *level);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands an XEmbed tray's wheel to the icon object as an event.
    if (watched == icon_.get() && event->type() == QEvent::Wheel) {
        scroll(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace duskvane
