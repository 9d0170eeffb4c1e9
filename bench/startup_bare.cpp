// The yardstick of startup_bench: a bare Qt 6 program that shows one message
// box with the title velmora2 gives its first popup, and nothing else.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Russian fonts installer"),
                    QStringLiteral("Install the fonts?"), QMessageBox::Yes | QMessageBox::No);
    return box.exec();
}
