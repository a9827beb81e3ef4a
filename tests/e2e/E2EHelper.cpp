// A small Qt program the end-to-end tests drive like a person would.
//   e2e_helper editor OUT      a plain text editor; every change of its text is written to OUT
//   e2e_helper clipboard TYPE FILE [TYPE FILE...]
//                              owns the clipboard with these formats until it is killed
//   e2e_helper password N      a window of N labels and, after them, a focused password field;
//                              Return prints the password and ends the program
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <cstdio>

namespace {

int runEditor(const QString& out) {
    auto* edit = new QPlainTextEdit;
    edit->setWindowTitle("e2e editor");
    edit->resize(600, 300);
    QObject::connect(edit, &QPlainTextEdit::textChanged, [edit, out] {
        QSaveFile f(out);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(edit->toPlainText().toUtf8());
        f.commit();
    });
    edit->show();
    edit->activateWindow();
    return qApp->exec();
}

int runClipboardOwner(const QStringList& pairs) {
    auto* data = new QMimeData;
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        QFile f(pairs[i + 1]);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(pairs[i + 1]));
            return 1;
        }
        data->setData(pairs[i], f.readAll());
    }
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setMimeData(data);
    std::printf("owned\n");
    std::fflush(stdout);
    return qApp->exec();
}

int runPassword(int labels) {
    auto* window = new QWidget;
    window->setWindowTitle("e2e password");
    auto* grid = new QGridLayout(window);
    grid->setSpacing(0);
    constexpr int columns = 40;
    for (int i = 0; i < labels; ++i) grid->addWidget(new QLabel(QString::number(i % 10)), i / columns, i % columns);
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    grid->addWidget(field, labels / columns + 1, 0, 1, columns);
    QObject::connect(field, &QLineEdit::returnPressed, [field] {
        std::printf("%s\n", field->text().toUtf8().constData());
        std::fflush(stdout);
        qApp->quit();
    });
    window->show();
    window->activateWindow();
    field->setFocus();
    return qApp->exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("e2e-helper");
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "editor") return runEditor(args[2]);
    if (args.size() >= 4 && args[1] == "clipboard" && args.size() % 2 == 0)
        return runClipboardOwner(args.mid(2));
    if (args.size() == 3 && args[1] == "password") return runPassword(args[2].toInt());
    std::fprintf(stderr, "usage: e2e_helper editor OUT | clipboard TYPE FILE [TYPE FILE...] | password N\n");
    return 2;
}
