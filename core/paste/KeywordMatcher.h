#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// Recognises snippet keywords at the end of what the user types.
//
// Keeps the most recent typed characters (at most `maxLength` user-perceived characters) and
// reports a keyword as soon as the buffer ends with it. Keywords are compared case-sensitively,
// character for character; text is compared in Unicode composed form (NFC), so a keyword
// stored with a combining accent matches the same letter typed precomposed and the other way
// round. A keyword only matches from the start of a user-perceived character of the buffer.
// The empty keyword is ignored.
//
// The buffer holds what the user typed: it must never be logged, written anywhere or shown.
// A plain value; use each copy on one thread at a time. Nothing here throws.
class KeywordMatcher
{
public:
    static constexpr qsizetype maxLength = 32;

    KeywordMatcher() = default;
    explicit KeywordMatcher(const QSet<QString> &keywords);

    // The keywords as given (the empty one included when it was given).
    const QSet<QString> &keywords() const { return m_keywords; }
    // The typed characters held now, in composed form.
    const QString &buffer() const { return m_buffer; }

    // Adds typed text. Returns the keyword the buffer now ends with, exactly as it was given,
    // and empties the buffer; when several end it, the longest one. Without any keyword the
    // text is not kept.
    std::optional<QString> append(const QString &typed);
    // Drops the last user-perceived character, if any.
    void backspace();
    void reset() { m_buffer.clear(); }

private:
    QSet<QString> m_keywords;
    // Composed form -> keyword as given. Two keywords with the same composed form are one
    // keyword to the user; the one that sorts first is reported.
    QHash<QString, QString> m_byComposed;
    QString m_buffer;
};
