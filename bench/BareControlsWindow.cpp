// A second floor for the running program's memory: a bare window with the main window's
// kinds and numbers of controls (four group boxes, twelve "-"/"+" buttons, "Day",
// "Night" and the mode box) and no logic, so that Qt's code for drawing them is loaded
// and used as in the program. The label window is the floor for any program that draws
// text; this one shows what the program's own code and data add to its controls.
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare controls window"));
    window.setFixedSize(415, 113);
    const QRect boxes[] = {{8, 0, 177, 65}, {192, 0, 177, 65}, {8, 67, 177, 42}, {192, 67, 177, 42}};
    const char* captions[] = {"Start down brightness 00:00", "Start up brightness 00:00", "Min bright  (0-127) - 0",
                              "Brightness volume - 128"};
    for (int b = 0; b < 4; ++b) {
        auto* box = new QGroupBox(QString::fromLatin1(captions[b]), &window);
        box->setGeometry(boxes[b]);
        const int rows = boxes[b].height() > 50 ? 2 : 1;
        for (int row = 0; row < rows; ++row)
            for (const int left : {8, 136}) {
                auto* button = new QPushButton(QString::fromLatin1(left == 8 ? "-" : "+"), box);
                button->setGeometry(left, 17 + 23 * row, 33, 20);
            }
    }
    auto* day = new QPushButton(QStringLiteral("Day"), &window);
    day->setGeometry(373, 28, 35, 38);
    auto* night = new QPushButton(QStringLiteral("Night"), &window);
    night->setGeometry(373, 72, 35, 38);
    auto* mode = new QCheckBox(QStringLiteral("H"), &window);
    mode->setGeometry(372, 6, 37, 17);
    window.show();
    return app.exec();
}
