#pragma once

#include "app/panel/PanelKeys.h"
#include "app/panel/PanelPlacement.h"

#include <QAbstractNativeEventFilter>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QVariantAnimation>

#include <memory>

class AppSettings;
class PanelIconProvider;
class PanelViewModel;
class PasteService;
class QKeyEvent;

class QQuickView;
class QScreen;

// Owns the floating history panel: one frameless, always-on-top window, kept out of the task
// bar and the pager, built once (the QML is compiled into the program) and shown on the screen
// under the pointer. It tells the view model when the panel opens and closes and turns key
// presses into the view model's actions (PanelKeys).
//
// On X11 a window must take the keyboard to be typed in, so the panel does: before it appears,
// the window that had the keyboard is remembered as the paste target (PasteService), and the
// paste keystroke gives it the keyboard back before the keys are sent. The panel asks the window
// manager for the keyboard the way a pager does (EWMH _NET_ACTIVE_WINDOW, source 2), which every
// EWMH window manager honours without its focus-stealing rules, and the search field has the
// focus from the first frame, so typing needs no click. The panel hides as soon as it loses the
// keyboard (a click into another window), on Escape and after every paste.
//
// Opening fades in and slides up 8 pixels in 0.14 s, unless the desktop asks for reduced motion
// (ReducedMotion); the fade needs a compositor, the slide does not.
//
// Thread: main thread only. Ownership: the container owns it; the view model, the paste
// service and the settings must outlive it. The view model's onRequestHide is set to hide()
// here. Errors: never throws; a QML load failure is logged and leaves a panel that cannot be
// shown (isUsable() false).
class PanelController : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds fadeDuration { 140 };
    // Rows before the end of the list at which Down asks for the next page.
    static constexpr int prefetchDistance = 40;

    PanelController(PanelViewModel *viewModel, PasteService *paste, AppSettings *settings,
                    QObject *parent = nullptr);
    ~PanelController() override;

    // Opens the panel on the pointer's screen with a fresh search. On a panel that is already
    // open it starts afresh and moves it to the pointer's screen.
    void show();
    // Closes the panel; nothing happens when it is closed.
    void hide();
    void toggle();
    // True from show() until hide(), also while the window is still being mapped.
    bool isVisible() const { return m_state != State::hidden; }
    QDateTime lastHiddenAt() const { return m_lastHiddenAt; }
    bool isUsable() const { return m_root != nullptr; }

    // The window and its content, for tests and benchmarks.
    QQuickView *window() const { return m_window.get(); }

    // Runs a key press through the panel's key table; true when it was consumed.
    bool handleKey(QKeyEvent *event);

    // The frame the panel takes for the pointer at `pointer`, on the screens Qt knows.
    static QRect targetFrame(QPoint pointer);

Q_SIGNALS:
    // The window is mapped and has been asked for the keyboard.
    void shown();
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Hears the window manager's changes of the active window (root _NET_ACTIVE_WINDOW).
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    enum class State { hidden, opening, shown };

    void build();
    void present();
    void keepOutOfTaskbar();
    void askForKeyboard();
    bool copyKey(QQuickItem *focus);
    // Presses the focused button or menu entry `control` as Space would; always consumes.
    bool press(QQuickItem *control, const QKeyEvent *event);
    bool isInPopup(QQuickItem *item) const;
    void run(PanelKeys::Decision decision);
    void focusSearch();
    // Stops text items from reading the clipboard whenever another program copies.
    void keepFieldsOffTheClipboard();
    // Follows the window manager's active window, where it names one: the panel closes once
    // another window has been made active after the panel was.
    void watchActiveWindow();
    void activeWindowChanged();
    void frameDrawn();
    void reportFrames();

    PanelViewModel *m_viewModel;
    PasteService *m_paste;
    AppSettings *m_settings;
    std::unique_ptr<QQuickView> m_window;
    QPointer<QQuickItem> m_root;
    QVariantAnimation m_fade;
    QRect m_frame;
    State m_state = State::hidden;
    quint32 m_activeWindowAtom = 0; // 0: the window manager names no active window
    bool m_wasActiveWindow = false; // the manager made the panel active since it opened
    bool m_isHiding = false;
    bool m_hadKeyboard = false;
    bool m_awaitingPage = false; // Down asked for the next page of rows
    int m_pendingMoves = 0; // Down presses at the last row, made when the page arrives
    QDateTime m_lastHiddenAt;

    // Key press to the next drawn frame, measured while QUILLET_PANEL_FRAME_STATS is set (for
    // the benchmarks) and logged, as figures only, when the panel closes.
    bool m_measuringFrames = false;
    QElapsedTimer m_keyPressedAt;
    QList<double> m_keyToFrame;
};
