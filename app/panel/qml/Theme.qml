pragma Singleton
import QtQuick
import Quillet.Panel

// Colours and type sizes of the panel, from the desktop's palette and font.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color window: palette.window
    readonly property color base: palette.base
    readonly property color text: palette.windowText
    readonly property color secondaryText: Qt.rgba(text.r, text.g, text.b, 0.70)
    readonly property color tertiaryText: Qt.rgba(text.r, text.g, text.b, 0.52)
    readonly property color separator: Qt.rgba(text.r, text.g, text.b, 0.14)
    readonly property color hoverFill: Qt.rgba(text.r, text.g, text.b, 0.06)
    readonly property color quaternaryFill: Qt.rgba(text.r, text.g, text.b, 0.09)
    readonly property color cardFill: Qt.rgba(text.r, text.g, text.b, 0.05)
    readonly property color swatchBorder: Qt.rgba(text.r, text.g, text.b, 0.15)
    readonly property color accent: palette.highlight
    // The palette's text on the accent colour, unless the two are too alike to read.
    readonly property bool accentTextReadable: Math.abs(luminance(palette.highlight) - luminance(palette.highlightedText)) >= 0.4
    readonly property color textOnAccent: accentTextReadable ? palette.highlightedText
                                    : (luminance(palette.highlight) > 0.5 ? "#000000" : "#ffffff")
    // The accent text faded for secondary marks on a selected row.
    readonly property color textOnAccentSecondary: Qt.rgba(textOnAccent.r, textOnAccent.g, textOnAccent.b, 0.8)
    readonly property color textOnAccentTertiary: Qt.rgba(textOnAccent.r, textOnAccent.g, textOnAccent.b, 0.75)
    readonly property color textOnAccentMark: Qt.rgba(textOnAccent.r, textOnAccent.g, textOnAccent.b, 0.85)
    readonly property color textOnAccentFaint: Qt.rgba(textOnAccent.r, textOnAccent.g, textOnAccent.b, 0.6)
    readonly property color accentSoft: Qt.rgba(accent.r, accent.g, accent.b, 0.20)
    readonly property color accentText: dark ? Qt.lighter(accent, 1.35) : accent
    readonly property color border: Qt.rgba(0.5, 0.5, 0.5, 0.25)
    readonly property color error: dark ? "#ff7b72" : "#c01c28"
    // The program's own colour: pins.
    readonly property color brand: dark ? Qt.rgba(0.95, 0.71, 0.35, 1) : Qt.rgba(0.91, 0.64, 0.24, 1)

    // Sizes are given as on a 10-point desktop font and follow the user's font size.
    readonly property real fontScale: {
        const f = Qt.application.font
        if (f.pointSize > 0)
            return Math.max(0.85, f.pointSize / 10)
        if (f.pixelSize > 0)
            return Math.max(0.85, f.pixelSize / 13.33)
        return 1
    }
    readonly property string family: Qt.application.font.family
    readonly property string monoFamily: "monospace"

    function luminance(c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b }
    function px(size) { return Math.round(size * fontScale) }
}
