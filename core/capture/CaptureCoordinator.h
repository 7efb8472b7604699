#pragma once

#include "core/capture/CaptureConfiguration.h"
#include "core/capture/PasteboardSnapshot.h"
#include "core/capture/SourceResolverChain.h"
#include "core/store/ClipItem.h"
#include "core/store/ImageStore.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ClipStore;
class Clock;
class QThread;
class TextRecognizer;

// The one place where a copy becomes a row of history.
//
// It takes every clipboard snapshot and every new screenshot file, applies the pause switch and
// the privacy rules, classifies the content, finds its source, saves pictures, writes the row,
// trims history to the limit (deleting the trimmed pictures after the trim has committed) and
// starts text recognition in the background, at most one per clip. It also deletes single clips
// and clears the history, keeping picture files and running recognitions in step with the rows.
//
// Text that arrived marked as a password is remembered for the whole session (by a keyed
// fingerprint of the text without surrounding white space, in memory only) and never recorded
// later while passwords are protected, even when a desktop re-publishes it without the mark
// after the password manager quit.
//
// A copy that was dropped (paused, excluded application or site, password) is remembered the
// same way until the next copy is recorded, or a copy of files or a transient copy comes: when
// a clipboard tool offers the same content again from another client before that (keeping the
// clipboard of an application that quit), the re-offer records nothing and refreshes nothing.
//
// Thread and order: the coordinator works on a thread of its own, one call at a time, in the
// order the calls were made. A call that waits for a source lookup lets later calls run in the
// meantime (so two quick copies may be stored in the order their lookups end). Every member may
// be called from any thread; each returns a future that finishes on the coordinator's thread
// (continue on your own thread with `QFuture::then(context, ...)` or co_await it).
//
// Ownership: the application container owns it and gives it shared ownership of the store;
// `clock` and `recognizer` must outlive it. Destroying it waits for the call that is running
// and stops its thread: queued calls are dropped (their futures are cancelled), and a call that
// is waiting for a source lookup never finishes. The application destroys it only at exit.
//
// Errors: recording never fails (a refused or failed step records nothing and gives an empty
// result; failures are logged in category "capture", never with clip content). `deleteClip` and
// `clearHistory` fail their futures with the store's exception (DatabaseError).
class CaptureCoordinator
{
public:
    // How long after expectSelfCopy() a copy keeps the origin of the clip it came from.
    static constexpr std::chrono::milliseconds selfCopyWindow { 2000 };
    // A screenshot file that cannot be decoded yet is read once more after this pause.
    static constexpr std::chrono::milliseconds screenshotRetryDelay { 300 };
    static constexpr qint64 maxScreenshotBytes = 25'000'000;

    CaptureCoordinator(std::shared_ptr<ClipStore> store, ImageStore images,
                       SourceResolverChain resolvers, CaptureConfiguration configuration,
                       Clock *clock, TextRecognizer *recognizer);
    ~CaptureCoordinator();
    CaptureCoordinator(const CaptureCoordinator &) = delete;
    CaptureCoordinator &operator=(const CaptureCoordinator &) = delete;

    // Replaces the configuration for every later step, steps of copies in progress included.
    QFuture<void> update(CaptureConfiguration configuration);
    // The next copy made within two seconds (that is not dropped before its source lookup) keeps
    // `item`'s application, page and title instead of being attributed to this program.
    QFuture<void> expectSelfCopy(ClipItem item);
    // Records one clipboard change made while `app` was in front. The stored row, or empty.
    QFuture<std::optional<ClipItem>> handle(PasteboardSnapshot snapshot,
                                            std::optional<SourceApp> app);
    // Records one screenshot file, dated `takenAt`. The stored row, or empty.
    QFuture<std::optional<ClipItem>> handleScreenshot(QString filePath, QDateTime takenAt,
                                                      std::optional<SourceApp> app);
    // Finishes once every recognition running at the time of the call has ended.
    QFuture<void> awaitRecognition();
    // Deletes one clip and its picture files; a running recognition of it writes nothing.
    QFuture<void> deleteClip(qint64 id);
    // Deletes every clip and every picture file; running recognitions write nothing.
    QFuture<void> clearHistory();

    // Called on the coordinator's thread each time a copy is lost because the history refused
    // to store it (the row or its picture could not be written: disk full, read-only, I/O
    // error). Set it before the first copy; it must not block.
    using WriteFailureHandler = std::function<void(const std::exception &error)>;
    void setWriteFailureHandler(WriteFailureHandler handler);
    // Every later step writes into `store` instead (the history file was replaced). Running
    // recognitions finish into the store they started with.
    QFuture<void> replaceStore(std::shared_ptr<ClipStore> store);

    // The coordinator's own thread.
    QThread *thread() const;

private:
    class Actor;
    std::unique_ptr<QThread> m_thread;
    Actor *m_actor;
};
