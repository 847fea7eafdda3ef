/*
 * Turns the best chunk of a document into the short text shown with a hit. snippet() cuts the
 * chunk into segments, scores them by the query's terms or, failing those, by meaning, and joins
 * segments from the best one on. displayText() then strips the Markdown, trim() shortens the
 * result around the first match, and highlights() picks the words to mark from that final text, so
 * the order of these steps matters. Lengths are counted in user-perceived characters.
 */
#include "Index/SemanticIndex.h"

#include "AI/Graphemes.h"
#include "AI/Terms.h"
#include "AI/TextChunker.h"

#include <algorithm>

namespace vf {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The first `limit` user-perceived characters.
QString prefix(const QString& text, int limit)
{
    // The list closes with the end of the text, so it holds one entry more than there are
    // characters.
    const std::vector<qsizetype> starts = Graphemes::boundaries(text);
    if (qsizetype(starts.size()) - 1 <= limit)
        return text;
    return text.left(starts[std::size_t(std::max(limit, 0))]);
}

// Strips all white space but the newline from both ends, not just spaces and tabs.
QString trimmedSpacesAndTabs(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n'); };
    while (begin < end && blank(line[begin]))
        ++begin;
    while (end > begin && blank(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

bool matchesAny(const QString& word, const QSet<QString>& terms)
{
    for (const QString& term : Terms::normalize(word)) {
        if (terms.contains(term))
            return true;
    }
    return false;
}

} // namespace

QString SemanticIndex::displayText(const QString& text)
{
    QStringList kept;
    for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString line = trimmedSpacesAndTabs(raw);
        // True for a table's separator row such as |---|:--|, and also for a line that is empty
        // after trimming; both are dropped.
        const bool rule = std::all_of(line.begin(), line.end(), [](QChar c) {
            return c == QLatin1Char('|') || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char(' ');
        });
        if (rule)
            continue;
        while (line.startsWith(QLatin1Char('#')))
            line.remove(0, 1);
        // The checkbox markers must come before "- ", which would otherwise take the dash and
        // leave the box standing.
        for (const char* marker : {"- [ ] ", "- [x] ", "* ", "- ", "> "}) {
            if (line.startsWith(QLatin1String(marker)))
                line.remove(0, qsizetype(std::strlen(marker)));
        }
        line.remove(QStringLiteral("**"));
        line.remove(QStringLiteral("__"));
        line.remove(QLatin1Char('`'));
        // A table row becomes its cells with dots between them: "| a | b |" turns into "a · b".
        if (line.startsWith(QLatin1Char('|'))) {
            QStringList cells;
            for (const QString& cell : line.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                const QString trimmed = trimmedSpacesAndTabs(cell);
                if (!trimmed.isEmpty())
                    cells.push_back(trimmed);
            }
            line = cells.join(QStringLiteral(" \u00B7 "));
        }
        line = trimmedSpacesAndTabs(line);
        if (!line.isEmpty())
            kept.push_back(line);
    }
    // Joined by spaces, so the result has no line breaks and trim() can split it into words at
    // spaces alone.
    return kept.join(QLatin1Char(' '));
}

// Shortens text to about limit characters around the first word that matches a term. The ellipses
// come on top, so a result can be up to two characters longer than limit.
QString SemanticIndex::trim(const QString& text, const QSet<QString>& terms, int limit)
{
    if (limit < 1)
        return {};
    if (Graphemes::count(text) <= limit)
        return text;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype hit = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (matchesAny(words[i], terms)) {
            hit = i;
            break;
        }
    }
    // Up to eight words are kept as a lead-in. With the match at word 20 the text starts at word
    // 12, and the loop below gives up lead-in words one at a time, at most as far as word 20
    // itself.
    qsizetype from = std::max<qsizetype>(hit - 8, 0);
    QString candidate = words.mid(from).join(QLatin1Char(' '));
    bool cutAtFront = from > 0;
    if (Graphemes::count(candidate) > limit && hit > 0) {
        while (Graphemes::count(candidate) > limit && from < hit) {
            ++from;
            candidate = words.mid(from).join(QLatin1Char(' '));
        }
        cutAtFront = true;
    }
    if (Graphemes::count(candidate) > limit) {
        candidate = prefix(candidate, limit);
        // Goes back to the last space so as not to end inside a word; a single overlong word has
        // none and stays cut where it is.
        const qsizetype space = candidate.lastIndexOf(QLatin1Char(' '));
        if (space >= 0)
            candidate.truncate(space);
        candidate += kEllipsis;
    }
    return cutAtFront ? kEllipsis + candidate : candidate;
}

QStringList SemanticIndex::highlights(const QString& text, const QSet<QString>& terms)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& word : Terms::words(text)) {
        const QStringList normalized = Terms::normalize(word);
        // Only the first normalized term of a word counts here, whereas matchesAny() accepts any
        // of them.
        if (normalized.isEmpty() || !terms.contains(normalized.first()))
            continue;
        // Compared in lower case but returned as first written: "Tax tax TAX" gives just "Tax".
        const QString lower = word.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        result.push_back(word);
    }
    return result;
}

QCoro::Task<SemanticIndex::Snippet> SemanticIndex::snippet(QString text, std::int64_t chunkStart,
                                                           std::vector<PageMark> pages, QSet<QString> terms,
                                                           std::optional<std::vector<float>> queryVector,
                                                           std::shared_ptr<Embedder> embedder, CancelToken token)
{
    // Cancelling yields an empty snippet that looks like a real one, so the caller must check the
    // token itself.
    if (token.isCancelled())
        co_return Snippet {};
    const std::vector<TextChunker::Segment> segments = TextChunker::segments(text);
    if (segments.empty()) {
        std::optional<int> page;
        if (!pages.empty())
            page = int(pages.front().page);
        co_return Snippet {prefix(text, 220), {}, page};
    }
    std::vector<QSet<QString>> termSets;
    termSets.reserve(segments.size());
    for (const TextChunker::Segment& segment : segments) {
        const QStringList words = Terms::normalize(segment.text);
        termSets.emplace_back(words.begin(), words.end());
    }
    std::vector<double> scores(segments.size(), 0.0);
    for (const QString& term : terms) {
        int frequency = 0;
        for (const QSet<QString>& set : termSets)
            frequency += set.contains(term) ? 1 : 0;
        if (frequency == 0)
            continue;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Rare terms weigh more: one found in a single segment adds 1, one found in four adds
            // 0.25 to each of them.
            if (termSets[i].contains(term))
                scores[i] += 1.0 / frequency;
        }
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A small bonus that lets a fuller sentence win over a heading or fragment with the same
        // terms.
        if (Graphemes::count(segments[i].text) > 40)
            scores[i] += 0.05;
    }
    // When no sentence matches the terms well, the meaning of the first sentences decides.
    const bool open = std::none_of(scores.begin(), scores.end(), [](double score) { return score >= 0.5; });
    if (open && queryVector && embedder) {
        QStringList texts;
        for (std::size_t i = 0; i < std::min<std::size_t>(segments.size(), 24); ++i)
            texts.push_back(segments[i].text);
        const std::vector<PassageEmbedding> embedded = co_await embedder->embed(texts, true, token);
        if (token.isCancelled())
            co_return Snippet {};
        for (std::size_t i = 0; i < embedded.size() && i < scores.size(); ++i) {
            // A segment without a vector keeps its term score, as do those after the 24th.
            if (!embedded[i].word)
                continue;
            const std::vector<float>& vector = *embedded[i].word;
            double dot = 0;
            for (std::size_t d = 0; d < std::min(vector.size(), queryVector->size()); ++d)
                dot += double(vector[d]) * double((*queryVector)[d]);
            scores[i] = dot;
        }
    }
    std::vector<double> smoothed(scores.size());
    // The following segment counts too, so a match that continues is preferred: scores of 0.5, 1
    // and 0 become 1.4, 1 and 0, and the excerpt starts with the first. On a tie the earliest
    // wins.
    for (std::size_t i = 0; i < scores.size(); ++i)
        smoothed[i] = scores[i] + (i + 1 < scores.size() ? 0.9 * scores[i + 1] : 0.0);
    const std::size_t best = std::size_t(std::max_element(smoothed.begin(), smoothed.end()) - smoothed.begin());
    QString excerpt = segments[best].text;
    for (std::size_t next = best + 1; next < segments.size() && Graphemes::count(excerpt) < 140; ++next)
        excerpt += QLatin1Char('\n') + segments[next].text;
    QString shown = trim(displayText(excerpt), terms, 240);
    // Marks that text comes before the excerpt, in this chunk or in an earlier one; trim() may
    // already have put the ellipsis there.
    if ((best > 0 || chunkStart > 0) && !shown.startsWith(kEllipsis))
        shown = kEllipsis + shown;
    std::optional<int> page;
    if (!pages.empty()) {
        page = int(pages.front().page);
        // Takes the last mark at or before the segment, which needs marks in ascending order of
        // offset. With page 3 at 0 and page 4 at 900, a segment starting at 1000 is on page 4. If
        // no mark qualifies, the first page stands.
        for (auto mark = pages.rbegin(); mark != pages.rend(); ++mark) {
            if (std::int64_t(mark->offset) <= std::int64_t(segments[best].start)) {
                page = int(mark->page);
                break;
            }
        }
    }
    // Must run before shown is moved into the result.
    QStringList words = highlights(shown, terms);
    co_return Snippet {std::move(shown), std::move(words), page};
}

} // namespace vf
