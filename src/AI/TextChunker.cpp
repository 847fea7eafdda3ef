/*
 * Cuts text into sentences and packs them into overlapping chunks that remember positions in the
 * source. chunks drives the work: segments yields trimmed sentences line by line, hardSplit breaks
 * those longer than the target, and make joins a window of pieces into one chunk. Lengths and
 * limits count grapheme clusters, while positions and offsets count UTF-16 code units, so the two
 * must not be mixed.
 */
#include "AI/TextChunker.h"

#include "AI/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace vf::TextChunker {

namespace {

// Where the clusters of a text start, with the end last.
struct Clusters {
    // Keeps a reference to the text, which must outlive this object.
    explicit Clusters(const QString& text)
        : text(text)
        , starts(Graphemes::boundaries(text))
    {
    }
    qsizetype size() const { return qsizetype(starts.size()) - 1; }
    // Whether cluster i is exactly this one code unit.
    bool is(qsizetype i, char16_t c) const
    {
        // The length test rules out a space that carries a combining mark, and a CR LF pair, which
        // is one cluster of two units.
        return starts[std::size_t(i) + 1] - starts[std::size_t(i)] == 1 && text.at(starts[std::size_t(i)]) == c;
    }
    const QString& text;
    std::vector<qsizetype> starts;
};

bool isWhitespace(char32_t c, bool newlines)
{
    if (c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR)
        return true;
    return newlines && (c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029);
}

// Works on single code units. This cannot cut a surrogate pair, because neither half is
// whitespace.
QString trimmedText(const QString& text, bool newlines)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text.at(start).unicode(), newlines))
        ++start;
    while (end > start && isWhitespace(text.at(end - 1).unicode(), newlines))
        --end;
    return text.mid(start, end - start);
}

// Cuts at the last space or line feed within the limit, or at the limit itself when there is none.
// With limit 5 and start 10, "aaa bb cc" gives "aaa" at 10 and "bb cc" at 14; with limit 3,
// "abcdefg" gives "abc", "def" and "g".
std::vector<Segment> hardSplit(const QString& text, qsizetype start, int limit)
{
    const Clusters clusters(text);
    const qsizetype count = clusters.size();
    // A limit of zero must leave here, since the loop below could then stop advancing.
    if (limit <= 0 || count <= limit)
        return {{text, start}};
    std::vector<Segment> pieces;
    const auto piece = [&](qsizetype from, qsizetype to) {
        const qsizetype begin = clusters.starts[std::size_t(from)];
        pieces.push_back({text.mid(begin, clusters.starts[std::size_t(to)] - begin), start + begin});
    };
    const auto separator = [&clusters](qsizetype i) {
        return clusters.is(i, u' ') || clusters.is(i, u'\n');
    };
    qsizetype rest = 0;
    while (count - rest > limit) {
        qsizetype cut = -1;
        for (qsizetype i = rest + limit - 1; i > rest; --i) {
            if (separator(i)) {
                cut = i;
                break;
            }
        }
        if (cut > rest) {
            piece(rest, cut);
            rest = cut + 1;
        } else {
            piece(rest, rest + limit);
            rest += limit;
        }
        // Skips further separators so that the next piece begins with text and a tail of
        // separators makes no piece.
        while (rest < count && separator(rest))
            ++rest;
    }
    if (rest < count)
        piece(rest, count);
    return pieces;
}

Chunk make(const std::vector<Segment>& window)
{
    Chunk chunk;
    if (window.empty())
        return chunk;
    for (const Segment& piece : window) {
        if (!chunk.text.isEmpty() || !chunk.offsets.empty())
            chunk.text += u'\n';
        // Recorded after the newline is added, so it points at the piece itself. "Hi." from 0 and
        // "Go on." from 5 give the pairs (0, 0) and (4, 5).
        chunk.offsets.push_back({chunk.text.size(), piece.start});
        chunk.text += piece.text;
    }
    chunk.start = window.front().start;
    return chunk;
}

} // namespace

std::vector<Segment> segments(const QString& text)
{
    std::vector<Segment> found;
    // One iterator per thread: making it loads its rules, which costs more than most texts.
    thread_local const std::unique_ptr<icu::BreakIterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createSentenceInstance(icu::Locale("en_US@ss=standard"), status));
        // After a failure the pointer stays null for this thread, and segments and chunks then
        // return nothing.
        return U_FAILURE(status) ? nullptr : std::move(iterator);
    }();
    icu::BreakIterator* sentences = made.get();
    if (!sentences)
        return found;
    qsizetype lineStart = 0;
    const auto line = [&](qsizetype end) {
        const QString content = text.mid(lineStart, end - lineStart);
        if (trimmedText(content, false).isEmpty())
            return;
        // Borrows the buffer of content without copying it, so content has to live until the loop
        // below is done. ICU also counts UTF-16 units, so its boundaries index content directly.
        const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(content.utf16()),
                                        int32_t(content.size()));
        sentences->setText(source);
        int32_t from = sentences->first();
        for (int32_t to = sentences->next(); to != icu::BreakIterator::DONE; from = to, to = sentences->next()) {
            // Line breaks are trimmed here too, since a CR LF does not end a line below and so can
            // be inside content.
            const QString sentence = trimmedText(content.mid(from, to - from), true);
            if (!sentence.isEmpty())
                found.push_back({sentence, lineStart + from});
        }
    };
    // A line feed is a cluster of its own unless a carriage return comes before it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            // line reads lineStart, so it must run before lineStart moves on.
            line(i);
            lineStart = i + 1;
        }
    }
    line(text.size());
    return found;
}

std::vector<Chunk> chunks(const QString& text, int target, int overlap, int maxChunks)
{
    std::vector<Chunk> result;
    if (target <= 0 || maxChunks <= 0)
        return result;
    std::vector<Segment> window;
    std::vector<qsizetype> lengths;   // characters of each piece of the window
    // Counts each piece plus one for the newline that joins it to the next. Pieces of 4 and 5
    // characters give 5 + 5 = 10, the length of the joined text.
    qsizetype w = 0;
    // Whether the window holds a piece no chunk has carried yet: a window of carried overlap alone
    // makes no chunk, even when the last chunk does not end with the same text.
    bool fresh = false;
    for (const Segment& segment : segments(text)) {
        for (Segment& piece : hardSplit(segment.text, segment.start, target)) {
            const qsizetype n = Graphemes::count(piece.text);
            if (w + n > target && !window.empty()) {
                result.push_back(make(window));
                fresh = false;
                std::size_t first = window.size();
                qsizetype h = 0;
                // Carries over pieces from the end of the window while their joined length fits
                // the overlap. With lengths 6, 3, 4 and overlap 8, the last two are kept (3 + 1 +
                // 4 = 8) and h becomes 9.
                while (first > 0 && h + lengths[first - 1] <= overlap) {
                    --first;
                    h += lengths[first] + 1;
                }
                // The whole window fits into the overlap. Keeping it would make the next chunk
                // repeat this one in full, so nothing is carried.
                if (first == 0) {
                    window.clear();
                    lengths.clear();
                    h = 0;
                } else {
                    window.erase(window.begin(), window.begin() + qsizetype(first));
                    lengths.erase(lengths.begin(), lengths.begin() + qsizetype(first));
                }
                w = h;
            }
            window.push_back(std::move(piece));
            lengths.push_back(n);
            w += n + 1;
            fresh = true;
            // Once the last allowed chunk is made, the rest of the text is left out, including the
            // piece just added.
            if (qsizetype(result.size()) >= maxChunks)
                return result;
        }
    }
    if (qsizetype(result.size()) < maxChunks && !window.empty() && fresh)
        result.push_back(make(window));
    return result;
}

} // namespace vf::TextChunker
