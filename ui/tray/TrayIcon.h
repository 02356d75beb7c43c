#pragma once

#include <QtCore/QObject>

#include <memory>

#include "ui/tray/TrayModel.h"

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace duskvane {

class StatusNotifierItem;
class StatusWatch;
class TForm1;

// The tray icon: the window's icon, its level in the tooltip, a click to show or hide the
// window, a menu that runs the window's own controls, and the wheel for the level in
// hand mode.
//  - On a desktop with a session bus the icon is a StatusNotifierItem of our own, offered
//    to the panel's watcher (org.kde.StatusNotifierWatcher) whenever one is there, at
//    start or later.
//  - On X11 without such a panel, Qt's XEmbed icon, which shows itself in a tray (i3bar,
//    polybar, stalonetray) as soon as one appears; it goes once a panel takes our item.
//  - On Windows, Qt's notification-area icon.
// Without any tray the program runs as before.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    TrayIcon(TForm1& form, StatusWatch& status, void (*bringToFront)(QWidget&));
    ~TrayIcon() override;

    // True while some panel is asked to show the icon.
    bool shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void offerOnSessionBus();
    void askWhetherHostRegistered();
    void createSystemTrayIcon();
    void update(const DimmerStatus& status);
    void run(TrayCommand command, bool checked);
    void scroll(int angleDelta);

private slots:
    // Also the slot of the watcher's StatusNotifierHostRegistered signal: a panel shows
    // our item, so an XEmbed icon would be a second one.
    void hostRegistered();

private:
    TForm1& form_;
    StatusWatch& status_;
    void (*bringToFront_)(QWidget&);
    TrayScroll scroll_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    // Children of this object; only made where there is a session bus.
    StatusNotifierItem* item_ = nullptr;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
    bool hostSeen_ = false;
};

}  // namespace duskvane
