#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtGui/QIcon>

#include <functional>
#include <memory>

#include "ui/tray/TrayModel.h"

namespace duskvane {

class StatusNotifierObject;
class DBusMenuObject;

// The tray icon as a StatusNotifierItem with its menu as com.canonical.dbusmenu, served
// on the session bus by the program itself. Qt's own item drops the panel's Scroll
// calls, and the wheel on the icon is how people nudge the level, so the item is ours.
// It registers with the panel's watcher (org.kde.StatusNotifierWatcher) whenever one
// appears, so a panel started or restarted later shows it too.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> activate;                        // a click on the icon
        std::function<void(int delta)> scroll;                 // vertical wheel, positive up
        std::function<void(TrayCommand, bool checked)> run;    // a menu entry
        std::function<void(int x, int y)> contextMenu;         // a panel without dbusmenu
    };

    StatusNotifierItem(QDBusConnection bus, const QIcon& icon, const DimmerStatus& status, Actions actions);
    ~StatusNotifierItem() override;

    // False when the bus refused the item's name or objects; nothing is shown then.
    bool published() const { return published_; }
    const QString& serviceName() const { return service_; }

    // Asks the watcher, if there is one, to show the item; again after a panel restart.
    void registerWithWatcher();
    void update(const DimmerStatus& status);

private:
    QDBusConnection bus_;
    QString service_;
    bool published_ = false;
    std::unique_ptr<StatusNotifierObject> item_;
    std::unique_ptr<DBusMenuObject> menu_;
};

}  // namespace duskvane
