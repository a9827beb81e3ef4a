// A Qt text field for the Wayland tests: Return prints its text and ends the program. With
// `--app-id ID` it names itself ID; with `--keep` it clears the field and stays instead; with
// `--times` every line starts with the steady clock's seconds, and each change of the text is
// printed too ("changed TEXT"), for the benchmarks; `--text=T` starts the field with T.
#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* appId = "zanifa.test.QtEntry";
    const char* text = "";
    bool keep = false, times = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) appId = argv[++i];
        else if (std::strncmp(argv[i], "--text=", 7) == 0) text = argv[i] + 7;
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (std::strcmp(argv[i], "--times") == 0) times = true;
    }
    auto stamp = [times] {
        if (!times) return;
        using namespace std::chrono;
        std::printf("%.6f ", duration<double>(steady_clock::now().time_since_epoch()).count());
    };
    QGuiApplication::setDesktopFileName(appId);
    QLineEdit edit(QString::fromUtf8(text));
    if (times)
        QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString& text) {
            stamp();
            std::printf("changed %s\n", text.toUtf8().constData());
            std::fflush(stdout);
        });
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        stamp();
        std::printf("%s\n", edit.text().toUtf8().constData());
        std::fflush(stdout);
        if (keep) {
            edit.clear();
            return;
        }
        // Qt 6.4's Wayland client now and then hangs in its own teardown (its event thread waits
        // for a read that never comes): the window goes as usual, the process ends regardless.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::_Exit(0);
        }).detach();
        app.quit();
    });
    edit.resize(400, 40);
    edit.show();
    return app.exec();
}
