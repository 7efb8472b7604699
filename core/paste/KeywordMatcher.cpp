/*
 * Keeps the typed buffer in NFC, cut to maxLength grapheme clusters, and checks the composed forms
 * of the keywords against it. A match counts only when it starts at a cluster boundary. append,
 * backspace and the trimming all move by clusters, not code units.
 */
#include "core/paste/KeywordMatcher.h"

#include <QTextBoundaryFinder>

namespace {

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Keeps the last `count` user-perceived characters of `text`.
void keepTrailingGraphemes(QString &text, qsizetype count)
{
    if (text.size() <= count)
        return; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    // Walking back from the end, the count-th boundary is where the kept tail starts: 40 ASCII
    // characters with count 32 lose their first 8. With fewer clusters than count, nothing is
    // removed.
    while (finder.toPreviousBoundary() != -1) {
        if (++seen == count) {
            text.remove(0, finder.position());
            return;
        }
    }
}

bool isGraphemeBoundary(const QString &text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

} // namespace

KeywordMatcher::KeywordMatcher(const QSet<QString> &keywords)
    : m_keywords(keywords)
{
    for (const QString &keyword : keywords) {
        if (keyword.isEmpty())
            continue;
        const QString key = composed(keyword);
        const auto existing = m_byComposed.constFind(key);
        // A tie goes to the smaller QString by UTF-16 code units: "e" plus U+0301 sorts before
        // U+00E9, so the decomposed spelling is the one reported.
        if (existing == m_byComposed.cend() || keyword < *existing)
            m_byComposed.insert(key, keyword);
    }
}

std::optional<QString> KeywordMatcher::append(const QString &typed)
{
    if (m_byComposed.isEmpty())
        return std::nullopt;
    // Composing the whole buffer lets a combining mark typed on its own join the letter before.
    m_buffer = composed(m_buffer + typed);
    keepTrailingGraphemes(m_buffer, maxLength);

    const QString *longest = nullptr;
    for (auto it = m_byComposed.cbegin(); it != m_byComposed.cend(); ++it) {
        const QString &key = it.key();
        if (longest && key.size() <= longest->size())
            continue;
        // A key is skipped unless it is longer than the best so far. The boundary test rejects a
        // key whose first character would sit inside a cluster.
        if (m_buffer.endsWith(key) && isGraphemeBoundary(m_buffer, m_buffer.size() - key.size()))
            longest = &key;
    }
    if (!longest)
        return std::nullopt;
    m_buffer.clear();
    return m_byComposed.value(*longest);
}

void KeywordMatcher::backspace()
{
    if (m_buffer.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer);
    finder.toEnd();
    // toPreviousBoundary from the end gives the start of the last cluster, so a flag made of two
    // regional indicators (four code units) goes in one step.
    m_buffer.truncate(finder.toPreviousBoundary());
}
