#pragma once

#include <QString>

#include <chrono>
#include <memory>

struct xcb_connection_t;

// Whether the program can open its windows, checked before the QApplication exists, because Qt
// aborts when its platform plugin cannot connect.
//
// WORKAROUND: the check keeps its own connection to the X server open until the GUI has made
// its connection. An X server started without -noreset (Xvfb, some display managers) resets
// itself when its last client leaves; if the check were that client, its disconnect would make
// the server refuse the GUI's connection a moment later, and Qt aborts on that.
//
// Thread: any, but one object per process, used by main(). No exceptions.
class DisplayCheck
{
public:
    enum class Outcome {
        notNeeded, // a Qt platform that needs no X server was asked for (QT_QPA_PLATFORM)
        connected, // the display accepted a connection, which this object holds
        failed, // no DISPLAY, a malformed one, or the server did not accept in time
    };

    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;

    // Connects to the display named by DISPLAY, trying again every `retryInterval` while the
    // server refuses, until `patience` has passed (zero: one attempt). A missing or malformed
    // DISPLAY fails at once. Blocks for at most about `patience`.
    Outcome connect(std::chrono::milliseconds patience,
                    std::chrono::milliseconds retryInterval = std::chrono::milliseconds(200));

    // Why connect() failed, as one line for the user ("no display: ...").
    QString problem() const { return m_problem; }

    // Closes the held connection (once the GUI has its own).
    void release();

    // The one-line description of an xcb connection error code for `display`.
    static QString describe(int xcbError, const QString &display);

private:
    xcb_connection_t *m_connection = nullptr;
    QString m_problem;
};
