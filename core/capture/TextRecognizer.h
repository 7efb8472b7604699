#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

class TextRecognitionEngine;

// Reads the text in a captured picture on this computer, so that pictures can be found by the
// words in them. Nothing leaves the machine.
//
// Recognition runs on a thread pool of its own at low priority, never on the calling thread:
// the GUI and the capture coordinator only ever wait on the returned future. Several
// recognitions may run at once.
//
// Thread: `recognize` may be called from any thread. Ownership: the application owns the
// recogniser; the engine is shared with the running work, so it lives until the last
// recognition ends. Destroying the recogniser waits for recognitions already running.
// Errors: never throws; every failure gives an empty string.
class TextRecognizer
{
public:
    // Pictures with more pixels than this are not decoded (about an 8K display, twice over).
    static constexpr qint64 maxPixels = 70'000'000;

    explicit TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // The text in the encoded picture `png` (any format the image store reads): one line per line
    // the engine found, in its order, joined by line feeds and trimmed of white space at both
    // ends. Empty when the bytes cannot be decoded, are too large, or hold no text.
    QFuture<QString> recognize(const QByteArray &png) const;

    // The same work, done on the calling thread. For callers that already are in the background.
    static QString recognizeNow(TextRecognitionEngine &engine, const QByteArray &png);

private:
    struct Pool;
    std::shared_ptr<TextRecognitionEngine> m_engine;
    std::unique_ptr<Pool> m_pool;
};
