// A Qt text field for the Wayland tests: Return prints its text and ends the program.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("zanifa.test.QtEntry");
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        std::printf("%s\n", edit.text().toUtf8().constData());
        std::fflush(stdout);
        app.quit();
    });
    edit.resize(400, 40);
    edit.show();
    return app.exec();
}
