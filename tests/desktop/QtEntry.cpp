// A Qt text field for the Wayland tests: Return prints its text and ends the program.
//   --stay        Return prints "sent: <text>" and empties the field instead; the program stays
//   --app-id ID   the application id (zanifa.test.QtEntry otherwise)
#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool stay = false;
    QString id = "zanifa.test.QtEntry";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) stay = true;
        if (std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) id = argv[++i];
    }
    QGuiApplication::setDesktopFileName(id);
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        std::printf(stay ? "sent: %s\n" : "%s\n", edit.text().toUtf8().constData());
        std::fflush(stdout);
        if (stay) edit.clear();
        else app.quit();
    });
    edit.resize(400, 40);
    edit.show();
    return app.exec();
}
