// A Qt text field for the Wayland tests: Return prints its text and ends the program. With
// `--app-id ID` it names itself ID; with `--keep` it clears the field and stays instead.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* appId = "zanifa.test.QtEntry";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) appId = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    }
    QGuiApplication::setDesktopFileName(appId);
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        std::printf("%s\n", edit.text().toUtf8().constData());
        std::fflush(stdout);
        if (keep) edit.clear();
        else app.quit();
    });
    edit.resize(400, 40);
    edit.show();
    return app.exec();
}
