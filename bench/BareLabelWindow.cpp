// The floor for the running program's memory: a bare Qt window showing one label, so
// that Qt, the platform plugin and one font are loaded and used, and nothing else.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Brightness volume - 128"));
    label.setWindowTitle(QStringLiteral("bare label window"));
    label.resize(415, 113);
    label.show();
    return app.exec();
}
