#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// A persistent per-user key-value store with register-defaults semantics: registered defaults
// apply only to keys that hold no value of their own, and registering writes nothing.
//
// Typed reads never fail: a missing value, or one of the wrong type, reads as the type's zero
// (0, false, nothing). Nothing here throws; a file that cannot be written is logged. Main thread
// only, like the settings object that owns it.
class SettingsStore
{
public:
    virtual ~SettingsStore();

    // Remembers `defaults` in memory (later registrations of the same key win). Writes nothing.
    void registerDefaults(const QVariantMap &defaults);

    // The key's own value, else its registered default, else an invalid QVariant.
    QVariant object(const QString &key) const;
    // A whole number; a missing or non-numeric value reads as 0.
    qint64 integer(const QString &key) const;
    // true/false; numbers are true when not 0, the texts "true"/"yes" (any case) are true, and
    // every other value reads as false.
    bool boolean(const QString &key) const;
    // A string; nothing when the value is missing or not a string.
    std::optional<QString> string(const QString &key) const;
    // A list of strings; nothing when the value is missing or not a list of strings.
    std::optional<QStringList> stringArray(const QString &key) const;

    // Stores `value` under `key` and persists it at once.
    void setValue(const QString &key, const QVariant &value);
    // True when the key holds a value of its own (registered defaults do not count).
    bool contains(const QString &key) const;
    // Takes in values another program wrote to the persistent form since the last read or
    // write; nothing for a store held in memory.
    virtual void reload();

protected:
    virtual bool hasStoredValue(const QString &key) const = 0;
    // The key's own value (invalid when it has none or it could not be read back).
    virtual QVariant storedValue(const QString &key) const = 0;
    virtual void writeValue(const QString &key, const QVariant &value) = 0;
    // How a lone string reads where a list of strings is asked for: nothing by default (a
    // string is not a list). Formats that store a one-element list as a plain string say so.
    virtual std::optional<QStringList> listFromString(const QString &text) const;

private:
    QVariantMap m_registeredDefaults;
};

// The store of a running program: a QSettings INI file, by default
// $XDG_CONFIG_HOME/Tolva/Quillet.conf. Every write is flushed to disk before setValue() returns;
// a file that cannot be written is logged (without values) and the value is still kept for this
// run.
class IniSettingsStore final : public SettingsStore
{
public:
    // The file of the current user.
    IniSettingsStore();
    explicit IniSettingsStore(const QString &filePath);
    ~IniSettingsStore() override;

    // $XDG_CONFIG_HOME/Tolva/Quillet.conf
    static QString defaultFilePath();
    QString filePath() const;
    void reload() override;

protected:
    bool hasStoredValue(const QString &key) const override;
    QVariant storedValue(const QString &key) const override;
    void writeValue(const QString &key, const QVariant &value) override;
    // The INI format writes a one-element list exactly like a string.
    std::optional<QStringList> listFromString(const QString &text) const override;

private:
    std::unique_ptr<QSettings> m_settings;
};

// A store held in memory only, for tests and previews.
class MemorySettingsStore final : public SettingsStore
{
public:
    MemorySettingsStore() = default;
    explicit MemorySettingsStore(QVariantMap values);

    // Every value written so far, and the number of writes (rewrites of an equal value count).
    const QVariantMap &values() const { return m_values; }
    int writeCount() const { return m_writeCount; }

protected:
    bool hasStoredValue(const QString &key) const override;
    QVariant storedValue(const QString &key) const override;
    void writeValue(const QString &key, const QVariant &value) override;

private:
    QVariantMap m_values;
    int m_writeCount = 0;
};
