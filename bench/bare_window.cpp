// The yardstick of the idle-memory figures: a Qt Widgets window with one label and nothing
// else, started the way the program starts.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("A bare window"));
    label.resize(420, 720);
    label.show();
    return QApplication::exec();
}
