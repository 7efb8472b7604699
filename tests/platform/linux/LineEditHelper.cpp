// A window with nothing but a Qt line edit, for tests that type or paste into a real text
// field. Prints "window <id>" once the window is shown, "focused" each time the field takes the
// keyboard (from then on keys reach it), and "text <text>" on every change.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("line edit"));
    edit.resize(300, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&app, &QGuiApplication::focusObjectChanged, [&edit](QObject *focus) {
        if (focus == &edit) {
            std::printf("focused\n");
            std::fflush(stdout);
        }
    });
    edit.show();
    QTimer::singleShot(0, [&edit] {
        std::printf("window %llu\n", static_cast<unsigned long long>(edit.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
