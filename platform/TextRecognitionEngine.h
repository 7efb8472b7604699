#pragma once

#include <QImage>
#include <QStringList>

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
    // without its line break. Empty when nothing is found or recognition fails.
    virtual QStringList recognizeLines(const QImage &image) = 0;
};
