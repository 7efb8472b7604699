/*
 * Decides whether less motion is wanted by asking several sources in a fixed order and stopping at
 * the first one that gives a yes or no. Each reader returns an empty optional when its source is
 * missing or says nothing it understands, so isRequested falls through to the next source. If no
 * source answers, motion is allowed.
 */
#include "app/panel/ReducedMotion.h"

#include <QSettings>
#include <QStandardPaths>

#include <gio/gio.h>

namespace ReducedMotion {

namespace {

std::optional<bool> fromGnomeSettings()
{
    // g_settings_new aborts the process for a schema that is not installed: look it up first.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // TRUE makes the lookup search the parent schema sources as well, not only the default one.
    GSettingsSchema *schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> reduced;
    // A schema without the key gives no answer, so the file-based sources are still asked.
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        reduced = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduced;
}

// locateAll lists the user's own config folder before the system folders. So a user kdeglobals
// that lacks the key falls through to a system kdeglobals that has it.
std::optional<bool> firstConfigAnswer(const QString &relativePath,
                                      std::optional<bool> (*read)(const QString &))
{
    const QStringList paths =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, relativePath);
    for (const QString &path : paths) {
        if (const std::optional<bool> answer = read(path))
            return answer;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> fromEnvironment(const QByteArray &value)
{
    // Case and surrounding blanks are ignored, so " True\n" counts as true. An unset variable
    // arrives empty and gives no answer.
    const QByteArray v = value.trimmed().toLower();
    if (v == "1" || v == "true" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "no")
        return false;
    return std::nullopt;
}

std::optional<bool> fromKdeGlobals(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    const QVariant factor = file.value(QStringLiteral("KDE/AnimationDurationFactor"));
    bool ok = false;
    const double value = factor.toDouble(&ok);
    // A missing key or a non-number such as "fast" gives no answer. A factor of 0 gives true, and
    // 0.5 gives false, because animations are only shortened.
    if (!factor.isValid() || !ok)
        return std::nullopt;
    return value <= 0.0;
}

std::optional<bool> fromGtkSettings(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    const QVariant enabled = file.value(QStringLiteral("Settings/gtk-enable-animations"));
    if (!enabled.isValid())
        return std::nullopt;
    // Reuses the environment parser, so "false", "0" or "no" turn animations off, which means
    // reduced motion is true.
    const std::optional<bool> on = fromEnvironment(enabled.toString().toUtf8());
    if (!on)
        return std::nullopt;
    return !*on;
}

bool isRequested()
{
    if (const std::optional<bool> answer = fromEnvironment(qgetenv("QUILLET_REDUCE_MOTION")))
        return *answer;
    if (const std::optional<bool> answer = fromGnomeSettings())
        return *answer;
    if (const std::optional<bool> answer =
            firstConfigAnswer(QStringLiteral("kdeglobals"), &fromKdeGlobals))
        return *answer;
    if (const std::optional<bool> answer =
            firstConfigAnswer(QStringLiteral("gtk-3.0/settings.ini"), &fromGtkSettings))
        return *answer;
    return false;
}

} // namespace ReducedMotion
