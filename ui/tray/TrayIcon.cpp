#include "ui/tray/TrayIcon.h"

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
#endif
#ifdef DUSKVANE_HAVE_XCB
#include <QtGui/QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace duskvane {

namespace {

#ifdef DUSKVANE_HAVE_QTDBUS
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
#endif

// An XEmbed tray (i3bar, polybar, stalonetray) owns this selection. Asked directly,
// because asking Qt would fix its choice against a StatusNotifierItem host for the run.
bool XEmbedTrayPresent() {
#ifdef DUSKVANE_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
#else
    return false;
#endif
}

}  // namespace

TrayIcon::TrayIcon(TForm1& form, StatusWatch& status, void (*bringToFront)(QWidget&))
    : form_(form), status_(status), bringToFront_(bringToFront) {
    watchForHost();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::watchForHost() {
#ifdef DUSKVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        hostWatch_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
                                                           QDBusServiceWatcher::WatchForRegistration);
        connect(hostWatch_.get(), &QDBusServiceWatcher::serviceRegistered, this,
                [this] { askWhetherHostRegistered(); });
        // A watcher without a host yet tells when one registers.
        bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(create()));
        if (bus.interface() && bus.interface()->isServiceRegistered(kWatcherService)) {
            askWhetherHostRegistered();
            return;
        }
        if (XEmbedTrayPresent()) create();
        return;
    }
#endif
    if (XEmbedTrayPresent() || QSystemTrayIcon::isSystemTrayAvailable()) create();
}

void TrayIcon::askWhetherHostRegistered() {
#ifdef DUSKVANE_HAVE_QTDBUS
    if (icon_) return;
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
        else if (reply.value().variant().toBool())
            create();
    });
#endif
}

void TrayIcon::create() {
    if (icon_) return;
    menu_ = std::make_unique<QMenu>();
    for (const TrayMenuEntry& entry : TrayMenu(status_.current())) {
        QAction* action = menu_->addAction(QString::fromStdString(entry.text));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        action->setData(static_cast<int>(entry.command));
        const TrayCommand command = entry.command;
        connect(action, &QAction::triggered, this, [this, command](bool checked) { run(command, checked); });
        if (command == TrayCommand::ShowWindow) menu_->addSeparator();
    }
    icon_ = std::make_unique<QSystemTrayIcon>(form_.windowIcon());
    icon_->setContextMenu(menu_.get());
    icon_->installEventFilter(this);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) ToggleWindow(form_, bringToFront_);
    });
    connect(&status_, &StatusWatch::changed, this, [this](const DimmerStatus& status) { update(status); });
    update(status_.current());
    icon_->show();
}

void TrayIcon::update(const DimmerStatus& status) {
    if (!icon_) return;
    icon_->setToolTip(QString::fromStdString(TrayToolTip(status)));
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
        case TrayCommand::Quit: form_.close(); break;  // the close box: settings written, ramp put back
    }
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands an XEmbed tray's wheel to the icon object as an event.
    if (watched == icon_.get() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (const auto level = scroll_.turned(status_.current(), wheel->angleDelta().y())) HoldLevel(form_, *level);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace duskvane
