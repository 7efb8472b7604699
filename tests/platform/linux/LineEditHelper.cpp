// A window with nothing but a text field, for tests that type or paste into a real one. Prints
// "window <id>" once the window is shown, "focused" each time the field takes the keyboard (from
// then on keys reach it), then "text <text>" on every change.
//
// With --rich the field is a QTextEdit that takes pasted HTML as formatted text, as word
// processors and mail composers do; after each "text" line it prints "formatted <n>", the
// number of characters that carry bold, italic, underline or a link.
#include <QApplication>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void printText(const QString &text)
{
    std::printf("text %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

int formattedCharacters(const QTextDocument *document)
{
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.fontWeight() > QFont::Normal || format.fontItalic()
                || format.fontUnderline() || format.isAnchor())
                count += fragment.fragment().length();
        }
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    const bool rich = argc > 1 && std::strcmp(argv[1], "--rich") == 0;
    QApplication app(argc, argv);
    QLineEdit line;
    QTextEdit area;
    QWidget *field = rich ? static_cast<QWidget *>(&area) : &line;
    if (rich) {
        area.setAcceptRichText(true);
        QObject::connect(&area, &QTextEdit::textChanged, [&area] {
            printText(area.toPlainText());
            std::printf("formatted %d\n", formattedCharacters(area.document()));
            std::fflush(stdout);
        });
    } else {
        QObject::connect(&line, &QLineEdit::textChanged, printText);
    }
    field->setWindowTitle(QStringLiteral("line edit"));
    field->resize(300, rich ? 120 : 40);
    QObject::connect(&app, &QGuiApplication::focusObjectChanged, [field](QObject *focus) {
        if (focus == field) {
            std::printf("focused\n");
            std::fflush(stdout);
        }
    });
    field->show();
    QTimer::singleShot(0, [field] {
        std::printf("window %llu\n", static_cast<unsigned long long>(field->winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
