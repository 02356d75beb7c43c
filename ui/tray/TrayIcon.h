#pragma once

#include <QtCore/QObject>

#include <memory>

#include "ui/tray/TrayModel.h"

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace duskvane {

class StatusWatch;
class TForm1;

// The tray icon: the window's icon, its level in the tooltip, a click to show or hide the
// window, a menu that runs the window's own controls, and the wheel for the level in
// hand mode. Qt looks for a StatusNotifierItem host once, when the first icon is made, so
// the icon is made only once a host is there: at start, or when a panel's watcher
// (org.kde.StatusNotifierWatcher) appears on the session bus later. Without any tray the
// program runs as before.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    TrayIcon(TForm1& form, StatusWatch& status, void (*bringToFront)(QWidget&));
    ~TrayIcon() override;

    bool shown() const { return icon_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchForHost();
    void askWhetherHostRegistered();
    void update(const DimmerStatus& status);
    void run(TrayCommand command, bool checked);

private slots:
    // Also the slot of the watcher's StatusNotifierHostRegistered signal.
    void create();

private:
    TForm1& form_;
    StatusWatch& status_;
    void (*bringToFront_)(QWidget&);
    TrayScroll scroll_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QDBusServiceWatcher> hostWatch_;
};

}  // namespace duskvane
