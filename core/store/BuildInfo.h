#pragma once

#include <QLatin1StringView>

// Build constants of the core module. Usable from any thread.
namespace BuildInfo {
inline constexpr QLatin1StringView version{"1.0.1"};
inline constexpr QLatin1StringView bundleIdentifier{"app.tolva.Quillet"};
} // namespace BuildInfo
