// A Qt text field for the Wayland tests: Return prints its text and ends the program; with
// --log it prints the text, empties the field and stays.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool log = argc > 1 && std::strcmp(argv[1], "--log") == 0;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("zanifa.test.QtEntry");
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        std::printf("%s\n", edit.text().toUtf8().constData());
        std::fflush(stdout);
        if (log)
            edit.clear();
        else
            app.quit();
    });
    edit.resize(400, 40);
    edit.show();
    return app.exec();
}
