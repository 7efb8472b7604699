#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>

#include <chrono>
#include <memory>
#include <stop_token>

class TextRecognitionEngine;
struct RecognitionStop;

// Reads the text in a captured picture on this computer, so that pictures can be found by the
// words in them. Nothing leaves the machine.
//
// Cost is bounded three ways. One picture is recognised at a time, on a background thread of the
// recogniser's own at low priority, never on the calling thread. Each recognition has a time
// limit, after which the engine gives up and the picture gets no text. Pictures waiting their
// turn form a bounded queue: when a new one arrives and the queue holds more than `maxPending`
// pictures or more than `maxPendingBytes` of encoded bytes, the oldest waiting pictures are
// dropped (their futures give an empty string); the newest one always waits. Memory is bounded
// too: a picture is decoded at most at `inputMaxPixels` (scaled while decoding), turned into
// grey levels before the engine sees it, and freed heap is handed back to the system after
// each picture; once no picture waits, the engine is told to free what it keeps loaded.
//
// Thread: `recognize` may be called from any thread. Ownership: the application owns the
// recogniser; the engine is shared with the running work. Destroying the recogniser gives an
// empty string to every waiting picture and waits for the running one.
// Errors: never throws; every failure, time-out, drop or cancellation gives an empty string.
class TextRecognizer
{
public:
    struct Limits
    {
        // How long one picture may take, decoding included. With `maxPending`, this bounds the
        // background work after a burst of copies: (1 + 2) x 15 s.
        std::chrono::milliseconds timeLimit { 15'000 };
        // Pictures waiting while another is recognised, and their encoded bytes at most (pictures
        // waiting as files count no bytes).
        int maxPending = 2;
        qint64 maxPendingBytes = 32 * 1024 * 1024;
    };

    // Pictures with more pixels than this are not decoded at all.
    static constexpr qint64 maxPixels = 256LL * 1024 * 1024;
    // Larger pictures are scaled down to about this many pixels while they are decoded: a
    // 3840x2160 screen, so that screenshots of today's largest common displays keep every pixel
    // of their text; a larger picture is a photo, a scan or a high-density screen whose text
    // stays large enough for the engine, and decoding it whole only costs memory and time.
    static constexpr qint64 inputMaxPixels = 3840LL * 2160;

    // Pictures busier than `busyThreshold` (the share of neighbouring pixels that differ
    // clearly) are recognised at `busyInputMaxPixels` at most. Text, even dense text, stays far
    // below that share; noise is near one half.
    static constexpr double busyThreshold = 0.3;
    static constexpr qint64 busyInputMaxPixels = 1'000'000;

    explicit TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine);
    TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine, Limits limits);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // The text in the encoded picture `png` (any format the image store reads): one line per line
    // the engine found, in its order, joined by line feeds and trimmed of white space at both
    // ends. Empty when the bytes cannot be decoded, are too large, hold no text, take longer than
    // the time limit, are dropped from a full queue, or `cancelled` is requested before the
    // recognition ends (a running engine is told to stop).
    QFuture<QString> recognize(const QByteArray &png, std::stop_token cancelled = {}) const;
    // The same for the picture stored in the file at `path`, read only when its turn comes: a
    // waiting picture then holds no memory. A file that is gone or unreadable by then gives
    // an empty string.
    QFuture<QString> recognizeFile(const QString &path, std::stop_token cancelled = {}) const;

    // The same work, done on the calling thread, under `stop`. For callers that already are in
    // the background.
    static QString recognizeNow(TextRecognitionEngine &engine, const QByteArray &png,
                                const RecognitionStop &stop);
    static QString recognizeNow(TextRecognitionEngine &engine, const QByteArray &png);

    // What the engine is given for `png`: its orientation applied, at most about
    // `inputMaxPixels` (`busyInputMaxPixels` for a busy picture), as 8-bit grey with transparent
    // parts shown on white. Null when `png` cannot be decoded or has more than `maxPixels`.
    static QImage decodeForRecognition(const QByteArray &png);
    // The share of horizontally neighbouring pixels of an 8-bit grey picture that differ by more
    // than a fifth of the grey range, sampled on every fourth line; 0 for other formats.
    static double busyness(const QImage &grey);

private:
    struct Queue;
    QFuture<QString> enqueue(QByteArray png, QString path, std::stop_token cancelled) const;
    static QString recognize(TextRecognitionEngine &engine, QByteArray png,
                             const RecognitionStop &stop);
    std::shared_ptr<TextRecognitionEngine> m_engine;
    Limits m_limits;
    std::unique_ptr<Queue> m_queue;
};
