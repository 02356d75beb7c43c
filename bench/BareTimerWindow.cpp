// The baseline for the running program's idle figures: a bare Qt window, shown minimised,
// with a 100 ms timer whose handler does nothing; what the program cost when it woke for
// its tick ten times a second, less any work of its own.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare timer window"));
    window.resize(415, 113);
    window.setWindowState(Qt::WindowMinimized);
    window.show();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(100);
    return app.exec();
}
