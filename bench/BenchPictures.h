#pragma once

#include <QImage>

// Pictures the benchmarks feed in, made the same way on every run.
namespace BenchPictures {

// A screen of interface text: a light page with a line of 13 px DejaVu Sans text every 22 px
// down to the middle, the lower half left blank for the caller.
QImage screenOfText(int width, int height);

} // namespace BenchPictures
