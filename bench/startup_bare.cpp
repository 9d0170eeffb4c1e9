// The yardstick of startup_bench: a bare Qt 6 program that shows one window
// of the size of velmora2's main window with one line of text in it, and
// nothing else. The text is what any usable window has: without it a
// program never loads a font, which every window with a word on it must.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("startup_bare"));
    window.resize(1200, 850);
    QLabel text(QStringLiteral("startup_bare"), &window);
    text.move(10, 10);
    window.show();
    return app.exec();
}
