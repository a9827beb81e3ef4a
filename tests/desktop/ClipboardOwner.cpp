// A Qt window for the GNOME tests: any key makes it the clipboard's owner with several types
// (a Wayland client may set the selection only in answer to input), then it says so.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>
#include <cstdio>

namespace {

class Owner : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), "plain words");
        data->setData(QStringLiteral("text/html"), "<b>bold words</b>");
        data->setData(QStringLiteral("application/x-zanifa-test"), QByteArray("\x00\x01\xff\x7f", 4));
        QGuiApplication::clipboard()->setMimeData(data);
        std::printf("copied\n");
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("zanifa.test.ClipboardOwner"));
    Owner owner;
    owner.resize(300, 200);
    owner.show();
    return app.exec();
}
