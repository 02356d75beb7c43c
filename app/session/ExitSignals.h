#pragma once

#include <QtCore/QObject>
#include <memory>

class QSocketNotifier;

namespace duskvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread, so
// a service manager or a closing terminal ends the program the same way the close
// box does: the loop ends, the settings are written and the start-up ramp comes back.
class ExitSignals final : public QObject {
    Q_OBJECT
public:
    ExitSignals();
    ~ExitSignals() override;

    bool received() const { return received_; }

signals:
    void exitRequested();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool received_ = false;
};

}  // namespace duskvane
