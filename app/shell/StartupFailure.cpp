/*
 * Builds the start-up alert for a history that will not open, and carries out the file side of its
 * Reset History choice. ask() and tellNotMoved() each show a self-deleting message box without
 * blocking and report back through a callback wired to the box's finished signal. message(),
 * informativeText() and notMovedText() supply their texts, and moveAside() does the renaming.
 */
#include "app/shell/StartupFailure.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace StartupFailure {

QString message()
{
    return QStringLiteral("Quillet couldn't open its history");
}

QString informativeText(const std::optional<QString> &error, const QString &databasePath)
{
    // An error that is present but empty is treated like a missing one, so the alert never shows a
    // bare blank line above the path.
    const QString description =
        error && !error->isEmpty() ? *error : QStringLiteral("Unknown error");
    return description + QStringLiteral("\n\n") + databasePath;
}

QStringList moveAside(const QString &databasePath, qint64 stampSeconds)
{
    // Example: "/d/h.db" with stamp 123 becomes "/d/h.db.broken-123", and "/d/h.db-wal" becomes
    // "/d/h.db-wal.broken-123", so the three files stay recognisable as a set.
    const QString tail = QStringLiteral(".broken-") + QString::number(stampSeconds);
    QStringList moved;
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString from = databasePath + suffix;
        const QString to = from + tail;
        if (QFile::exists(from) && QFile::rename(from, to))
            moved << to;
    }
    return moved;
}

void ask(const std::optional<QString> &error, const QString &databasePath,
         std::function<void(Choice)> decided)
{
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QStringLiteral("Quillet"));
    box->setText(message());
    box->setInformativeText(informativeText(error, databasePath));
    QPushButton *reset = box->addButton(QStringLiteral("Reset History"), QMessageBox::AcceptRole);
    QPushButton *quit = box->addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box->setDefaultButton(reset);
    box->setEscapeButton(quit);
    // The choice is made exactly once: closing the window counts as Quit.
    QObject::connect(
        box, &QMessageBox::finished, box, [box, reset, decided = std::move(decided)](int) {
            // Anything but a click on the reset button, including closing the window, yields Quit.
            // The box is the connection's context, so the handler and its captured callback go
            // with it.
            decided(box->clickedButton() == reset ? Choice::ResetHistory : Choice::Quit);
        });
    box->show();
    box->raise();
    box->activateWindow();
}

QString notMovedText(const QString &databasePath)
{
    return QStringLiteral("Quillet could not move %1 aside, so it cannot start a new history "
                          "there. Check that you may change the file and its folder, then "
                          "start Quillet again.")
        .arg(databasePath);
}

void tellNotMoved(const QString &databasePath, std::function<void()> closed)
{
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QStringLiteral("Quillet"));
    box->setText(QStringLiteral("Quillet couldn't reset its history"));
    box->setInformativeText(notMovedText(databasePath));
    box->setStandardButtons(QMessageBox::Ok);
    QObject::connect(box, &QMessageBox::finished, box,
                     [closed = std::move(closed)](int) { closed(); });
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace StartupFailure
