#pragma once

#include <QImage>
#include <QStringList>

#include <chrono>
#include <stop_token>

// When a recognition has to give up: its time is up, or whoever asked for it no longer needs it.
// A plain value, read from the recognising thread while another thread may request the stop.
struct RecognitionStop
{
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::stop_token cancelled;

    bool requested() const
    {
        return cancelled.stop_requested() || std::chrono::steady_clock::now() >= deadline;
    }
};

// An on-device text recogniser: finds the lines of text in a picture.
//
// Thread: `recognizeLines` is called on background threads, several at once; implementations
// are safe for that. Owned by whoever builds the text recogniser, which shares it with its
// background work. Errors: never throws; a failure gives an empty list.
class TextRecognitionEngine
{
public:
    virtual ~TextRecognitionEngine() = default;

    // The best reading of each line of text in `image`, in the engine's reading order, each
    // without its line break. Empty when nothing is found or recognition fails. The engine checks
    // `stop` while it works and gives up with an empty list once it is requested, so that one
    // picture cannot hold a processor for long.
    virtual QStringList recognizeLines(const QImage &image, const RecognitionStop &stop) = 0;

    // Frees what the engine keeps between recognitions (loaded models, caches); the next
    // recognition loads them again. Called when no picture is waiting.
    virtual void releaseIdle() { }
};
