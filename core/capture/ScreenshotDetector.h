#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

// Tells whether a file is a screenshot. No state; any thread. Never throws.
//
// A screenshot is an image file (by extension, any case) that either carries the marker the
// desktop's screenshot tool writes into it (a PNG text chunk "Software" = "gnome-screenshot") or
// whose name begins with one of the screenshot tools' localised file-name beginnings.
namespace ScreenshotDetector {

inline constexpr QLatin1StringView markerKey { "Software" };
inline constexpr QLatin1StringView markerValue { "gnome-screenshot" };

// Accepted extensions, lower case.
const QStringList &imageExtensions();
// Localised beginnings of screenshot file names, compared case-sensitively.
const QStringList &namePrefixes();

bool isScreenshot(const QString &path);
// True when the file carries the screen-capture marker. In a PNG every uncompressed text chunk
// (tEXt, iTXt) is looked at, before or after the pixel data; only chunk headers and text chunks
// are read, the pixel data is skipped.
bool hasMarker(const QString &path);

} // namespace ScreenshotDetector
