#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11SelectionReader.h"

#include <QByteArray>

#include <memory>

class X11ClipboardWatcher;
class X11SelectionOwner;

// The CLIPBOARD selection of an X11 display as the program's clipboard.
//  - change count: an X11ClipboardWatcher (XFixes owner notices counted on its own thread);
//  - reading: each source() is an X11SelectionReader with its own connection, opened by the
//    worker at its first request, so the GUI thread never waits for an owner;
//  - writing: an X11SelectionOwner answering other clients from its own thread.
//
// Threads and ownership: as declared by Pasteboard (main thread; sources on one worker each).
// Sources keep the watcher alive, so a source may outlive the pasteboard.
// Errors: never throws. Without a display every read is empty and writes are dropped.
class X11Pasteboard : public Pasteboard
{
public:
    struct Options
    {
        QByteArray display; // empty: $DISPLAY
        QByteArray selection = QByteArrayLiteral("CLIPBOARD");
        X11SelectionReader::Options reading;
        quint32 writePieceBytes = 0; // INCR piece size for writes (0: chosen from the server)
    };

    X11Pasteboard();
    explicit X11Pasteboard(Options options);
    ~X11Pasteboard() override;

    // Whether the display and its XFixes extension were reached.
    bool isValid() const;

    qint64 changeCount() const override;
    std::shared_ptr<PasteboardSource> source() override;
    // Offers `entries` as given. Plain UTF-8 text ("text/plain;charset=utf-8", else
    // "text/plain") is also offered under the names an entry does not already use:
    // UTF8_STRING, "text/plain", STRING (Latin-1) and TEXT, which older X clients such as
    // terminals ask for.
    void write(const QList<PasteboardEntry> &entries) override;
    // Changes are announced from the watcher's thread.
    bool setChangeHandler(std::function<void()> handler) override;

private:
    Options m_options;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::unique_ptr<X11SelectionOwner> m_owner;
};
