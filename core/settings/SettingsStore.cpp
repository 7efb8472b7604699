/*
 * Reads settings in layers and converts them to typed values. object() prefers the value a
 * subclass stores and otherwise falls back to the registered defaults; each typed getter then
 * switches on the QVariant's type id and falls back to 0, false or nothing. IniSettingsStore
 * supplies the stored values from a QSettings INI file and syncs after every write.
 * MemorySettingsStore supplies them from a QVariantMap and counts writes. reload() does work only
 * in the INI store.
 */
#include "core/settings/SettingsStore.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace {

// Used only to report a failed write.
Q_LOGGING_CATEGORY(lcSettings, "app.tolva.Quillet.capture")

std::optional<qint64> integerFromText(const QString &text)
{
    // "42" is read as a whole number. "3.9" fails that, is read as a double and truncated toward
    // zero to 3 ("-2.5" gives -2). The bound 9.2e18 keeps the cast inside qint64's range of about
    // ±9.22e18. Text that is not a number, or is infinite or NaN, gives nothing.
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return whole;
    const double real = trimmed.toDouble(&ok);
    if (ok && std::isfinite(real) && std::abs(real) < 9.2e18)
        return static_cast<qint64>(real);
    return std::nullopt;
}

} // namespace

SettingsStore::~SettingsStore() = default;

void SettingsStore::registerDefaults(const QVariantMap &defaults)
{
    // QVariantMap::insert with a map overwrites existing keys, so a key registered twice keeps the
    // second value.
    m_registeredDefaults.insert(defaults);
}

QVariant SettingsStore::object(const QString &key) const
{
    // A stored value hides the default even when its type is wrong. With a default of 5 and a
    // stored "abc", integer() reads 0, not 5.
    if (hasStoredValue(key))
        return storedValue(key);
    return m_registeredDefaults.value(key);
}

qint64 SettingsStore::integer(const QString &key) const
{
    const QVariant value = object(key);
    // A key with neither a value nor a default gives an invalid QVariant, which takes the default
    // branch and reads 0.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    // Unsigned values above qint64's maximum read as 0 rather than wrapping to a negative number.
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return 0;
        return static_cast<qint64>(unsignedValue);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // Doubles are truncated toward zero; values that are infinite, NaN or outside the bound
        // read as 0.
        if (!std::isfinite(real) || std::abs(real) >= 9.2e18)
            return 0;
        return static_cast<qint64>(real);
    }
    case QMetaType::QString:
        // Values read back from an INI file usually arrive as QString, so numbers written earlier
        // arrive here.
        return integerFromText(value.toString()).value_or(0);
    default:
        return 0;
    }
}

bool SettingsStore::boolean(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        // Any nonzero number is true, including 0.5.
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        // " YES " and "True" read as true, "1" is true through integerFromText, and "0.0", "on"
        // and "no" read as false.
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes")
            return true;
        return integerFromText(text).value_or(0) != 0;
    }
    default:
        return false;
    }
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant value = object(key);
    // Only an exact QString qualifies; a number is not turned into text.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QStringList> SettingsStore::stringArray(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    // Each element must be a QString; a single non-string element makes the whole read return
    // nothing.
    case QMetaType::QVariantList: {
        QStringList strings;
        for (const QVariant &element : value.toList()) {
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            strings.append(element.toString());
        }
        return strings;
    }
    case QMetaType::QString:
        // A lone string goes to the subclass. The base class gives nothing, and the INI store
        // wraps it as a one-element list.
        return listFromString(value.toString());
    default:
        return std::nullopt;
    }
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    // Registered defaults stay as they are; contains() becomes true for the key from now on.
    writeValue(key, value);
}

bool SettingsStore::contains(const QString &key) const
{
    return hasStoredValue(key);
}

std::optional<QStringList> SettingsStore::listFromString(const QString &) const
{
    return std::nullopt;
}

void SettingsStore::reload() { }

IniSettingsStore::IniSettingsStore()
    : IniSettingsStore(defaultFilePath())
{ }

IniSettingsStore::IniSettingsStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

IniSettingsStore::~IniSettingsStore() = default;

// On Linux, GenericConfigLocation is normally $XDG_CONFIG_HOME, or ~/.config when that is unset.
QString IniSettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolva/Quillet.conf");
}

void IniSettingsStore::reload()
{
    // Re-reads the file when it changed on disk since the last sync.
    m_settings->sync();
}

QString IniSettingsStore::filePath() const
{
    return m_settings->fileName();
}

bool IniSettingsStore::hasStoredValue(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant IniSettingsStore::storedValue(const QString &key) const
{
    // QSettings writes an empty list as "@Invalid()" and reads that back as an invalid value.
    const QVariant value = m_settings->value(key);
    // Only called after hasStoredValue() is true. Any invalid read therefore becomes an empty
    // list: stringArray() gives an empty list, while string() gives nothing.
    return value.isValid() ? value : QVariant(QStringList());
}

void IniSettingsStore::writeValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    // QSettings creates missing parent folders itself; sync() makes the write durable now
    // rather than at some later idle point, so a crash cannot lose a change the user made.
    m_settings->sync();
    // The status is checked after sync(), so it covers the write to disk. Only the file name is
    // logged, never the key or the value.
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcSettings, "Settings could not be written to %s",
                  qUtf8Printable(m_settings->fileName()));
}

std::optional<QStringList> IniSettingsStore::listFromString(const QString &text) const
{
    // A stored "a" reads as ["a"], which recovers a one-element list that the INI format wrote as
    // plain text.
    return QStringList { text };
}

MemorySettingsStore::MemorySettingsStore(QVariantMap values)
    : m_values(std::move(values))
{ }

bool MemorySettingsStore::hasStoredValue(const QString &key) const
{
    return m_values.contains(key);
}

QVariant MemorySettingsStore::storedValue(const QString &key) const
{
    return m_values.value(key);
}

void MemorySettingsStore::writeValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    // Counts every call, including rewrites of an equal value.
    ++m_writeCount;
}
