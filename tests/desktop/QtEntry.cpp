// A Qt text field for the Wayland tests: Return prints its text and ends the program; with
// --log it prints the text, empties the field and stays. --text=T: the field starts with T.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool log = false;
    const char* text = "";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0) log = true;
        else if (std::strncmp(argv[i], "--text=", 7) == 0) text = argv[i] + 7;
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("zanifa.test.QtEntry");
    QLineEdit edit(QString::fromUtf8(text));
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
