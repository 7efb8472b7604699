#pragma once

#include "core/paste/DetectedColor.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a text clip contains: a colour value, source code, e-mail addresses and telephone
// numbers. A plain value compared field by field. detect() is pure apart from reading the
// system locale in its one-argument form; it may run on any thread, also concurrently, and
// never throws.
struct TextDetails
{
    std::optional<DetectedColor> color; // the whole text is one colour value
    bool isCode = false; // the text looks like source code
    QStringList emails; // in order of appearance, duplicates kept
    QStringList phones; // in order of appearance, duplicates kept, as written in the text

    friend bool operator==(const TextDetails &, const TextDetails &) = default;

    // Looks at the first 2,000 user-perceived characters (grapheme clusters) of `text` only.
    // Telephone numbers are those libphonenumber finds for the region of the system locale
    // (the United States when the locale names none); web addresses are skipped, and a number
    // or address inside one is not reported.
    static TextDetails detect(const QString &text);

    // The same with an explicit two-letter region code ("DE", "GB", ...) for telephone numbers;
    // an unknown code counts as "US".
    static TextDetails detect(const QString &text, const QString &region);

    // The two-letter region of the system locale, or "US".
    static QString systemRegion();

    // How many user-perceived characters detect() looks at.
    static constexpr int sampleLength = 2000;
};
