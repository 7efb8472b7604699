/*
 * Tests parsing a colour written as hex, rgb(a) or hsl(a) text and formatting it back as hex, rgb
 * and hsl strings. Accepted inputs are checked in all three formats, channel values are compared
 * exactly, and a list of near misses must fail to parse.
 */
#include "core/paste/DetectedColor.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase
{
    const char *name;
    const char *input;
    const char *hex;
    const char *rgb;
    const char *hsl;
};

TEST(DetectedColorTest, ParsesAndFormats)
{
    // Short hex forms double each digit, and #0f08 keeps alpha 0x88, which is 136/255 and shows as
    // 0.53. Alpha appears in rgba and hsla only below 1. Channels round to whole numbers (127.5
    // gives 128), exponents are read (2.55e2 is 255) and empty arguments are skipped. A fourth rgb
    // argument is alpha: 0.25 times 255 is 63.75, written 40 in hex. Hue 360 comes back as 0.
    const FormatCase cases[] = {
        { "ShortHexWhite", "#fff", "#FFFFFF", "rgb(255, 255, 255)", "hsl(0, 0%, 100%)" },
        { "HexWithAlpha", "#FF000080", "#FF000080", "rgba(255, 0, 0, 0.5)",
          "hsla(0, 100%, 50%, 0.5)" },
        { "ShortHexWithAlpha", "#0f08", "#00FF0088", "rgba(0, 255, 0, 0.53)",
          "hsla(120, 100%, 50%, 0.53)" },
        { "MixedCaseHex", "#a1B2c3", "#A1B2C3", "rgb(161, 178, 195)", "hsl(210, 22%, 70%)" },
        { "SurroundingWhitespace", "  \n#000000\t\r\n", "#000000", "rgb(0, 0, 0)",
          "hsl(0, 0%, 0%)" },
        { "UpperCaseFunction", "RGB(255, 0, 0)", "#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)" },
        { "EmptyArgumentsDropped", "rgb(1,,2,3)", "#010203", "rgb(1, 2, 3)", "hsl(210, 50%, 1%)" },
        { "ChannelAHairAboveBlack", "rgb(2e-40, 0, 0)", "#000000", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)" },
        { "RgbaZeroAlpha", "rgba(0, 0, 255, 0)", "#0000FF00", "rgba(0, 0, 255, 0)",
          "hsla(240, 100%, 50%, 0)" },
        { "RgbWithFourArguments", "rgb(10, 20, 30, 0.25)", "#0A141E40", "rgba(10, 20, 30, 0.25)",
          "hsla(210, 50%, 8%, 0.25)" },
        { "FractionalChannels", "rgb(127.5, 0, 0)", "#800000", "rgb(128, 0, 0)",
          "hsl(0, 100%, 25%)" },
        { "TabsAroundArguments", "rgb(\t0 ,\t128,0 )", "#008000", "rgb(0, 128, 0)",
          "hsl(120, 100%, 25%)" },
        { "HslGreen", "hsl(120, 100%, 50%)", "#00FF00", "rgb(0, 255, 0)", "hsl(120, 100%, 50%)" },
        { "HslWithoutPercent", "hsl(120, 100, 50)", "#00FF00", "rgb(0, 255, 0)",
          "hsl(120, 100%, 50%)" },
        { "Hue360IsRed", "hsl(360, 100%, 50%)", "#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)" },
        { "HslaAlpha", "hsla(240, 100%, 50%, 0.5)", "#0000FF80", "rgba(0, 0, 255, 0.5)",
          "hsla(240, 100%, 50%, 0.5)" },
        { "HueSectors", "hsl(300, 100%, 25%)", "#800080", "rgb(128, 0, 128)",
          "hsl(300, 100%, 25%)" },
        { "HueMagentaRedSide", "hsl(330, 100%, 50%)", "#FF0080", "rgb(255, 0, 128)",
          "hsl(330, 100%, 50%)" },
        { "ExponentNumber", "rgb(2.55e2, 0, 0)", "#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)" },
    };
    for (const FormatCase &row : cases) {
        SCOPED_TRACE(row.name);
        const auto color = DetectedColor::parse(QString::fromUtf8(row.input));
        ASSERT_TRUE(color.has_value());
        EXPECT_EQ(color->hex(), QString::fromUtf8(row.hex));
        EXPECT_EQ(color->rgb(), QString::fromUtf8(row.rgb));
        EXPECT_EQ(color->hsl(), QString::fromUtf8(row.hsl));
    }
}

TEST(DetectedColorTest, ExactChannels)
{
    const auto red = DetectedColor::parse(u"#FF000080"_qs);
    ASSERT_TRUE(red);
    // Channels are fractions of 1, and alpha keeps 128/255 exactly rather than the 0.5 it prints
    // as.
    EXPECT_EQ(*red, (DetectedColor { 1, 0, 0, 128 / 255.0 }));
    EXPECT_EQ(DetectedColor::parse(u"#fff"_qs), (DetectedColor { 1, 1, 1, 1 }));
}

TEST(DetectedColorTest, RejectsNonColours)
{
    // The whole string must be one colour. These fail: wrong digit counts or letters, a missing #
    // or bracket, trailing text, and channels, hue or percentages out of range. So do wrong
    // argument counts and arguments split only by spaces. Hex, infinity, NaN, half-written or
    // non-ASCII numbers fail too, as do unknown functions, colour names, blank input and an
    // embedded newline or NUL.
    const char *inputs[] = {
        "#12345",
        "#ggg",
        "fff",
        "#",
        "#fff is white",
        "rgb(256, 0, 0)",
        "rgb(255 0 0)",
        "rgb(-1, 0, 0)",
        "rgb(1, 2)",
        "rgb(1, 2, 3, 4, 5)",
        "rgba(0, 0, 0, 1.5)",
        "rgb(1, 2, 3",
        "rgb 1, 2, 3)",
        "rgb(1, 2, 3)x",
        "rgb(0x10, 0, 0)",
        "rgb(inf, 0, 0)",
        "rgb(nan, 0, 0)",
        "rgb(1e, 0, 0)",
        "rgb(., 0, 0)",
        "rgb(١, 0, 0)",
        "rgb()",
        "rgb(",
        "hsl(361, 0%, 0%)",
        "hsl(0, 101%, 0%)",
        "hsl(0, 0%, 50%, 2)",
        "hsl(0 0% 0%)",
        "hsv(0, 0%, 0%)",
        "",
        "   ",
        "red",
        "#fff\n#000",
        "#ff\u0000f",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(DetectedColor::parse(QString::fromUtf8(input)).has_value());
    }
}

} // namespace
