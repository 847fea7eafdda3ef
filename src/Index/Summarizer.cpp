/*
 * Turns a file or a text into a stream of summary values, by a language model or by picking the
 * text's own key sentences. Both summarize overloads spawn a coroutine that owns the stream's
 * sender, and the file one extracts text and settles a title first. textSummary then chooses the
 * method, with the key sentences as the fallback when the model is unwanted, unavailable or fails.
 * keySentences strips headings, code and tables from the text, scores the remaining sentences by
 * how frequent their terms are, and returns the best in document order. Each coroutine must finish
 * its sender on every path, errors and cancellation included.
 */
#include "Index/Summarizer.h"

#include "AI/AIModel.h"
#include "AI/Graphemes.h"
#include "AI/Terms.h"
#include "AI/TextChunker.h"
#include "AI/TextExtractor.h"
#include "Index/SemanticIndex.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace vf {

namespace {

QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("Summarizer", text, note);
}

QString firstCharacters(const QString& text, int count)
{
    const QStringList clusters = Graphemes::split(text);
    if (clusters.size() <= count)
        return text;
    return clusters.mid(0, count).join(QString());
}

QSet<QString> termSet(const QString& text)
{
    const QStringList terms = Terms::normalize(text);
    return QSet<QString>(terms.begin(), terms.end());
}

// An empty hint counts as none. Next comes the first sentence, cut to about 80 characters, and
// last a fixed word, so the title is not left to chance when the text has no sentences.
QString bestTitle(const QStringList& sentences, const std::optional<QString>& hint)
{
    if (hint && !hint->isEmpty())
        return *hint;
    if (!sentences.isEmpty())
        return Summarizer::shorten(SemanticIndex::displayText(sentences.first()), 80);
    return localized("Untitled", "Title of a document summary when the document has none");
}

// The values of a text's summary through `yield`: the key sentences when the model is not
// wanted or not there, else the model's, or the key sentences saying why when the model failed.
// Throws Cancelled when cancelled while the model works.
QCoro::Task<void> textSummary(QString text, std::optional<QString> titleHint, bool preferModel,
                              std::shared_ptr<LanguageModel> model, CancelToken token, Summarizer::Yield yield)
{
    // Computed before the model is tried, so it is ready for both the early return and the failure
    // path below.
    DocumentSummary fallback = Summarizer::keySentences(text, titleHint, 4);
    if (!preferModel || !model || AIModel::status(*model) != AIModel::Status::available) {
        yield(std::move(fallback));
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Text and yield are passed as copies, not moved: yield is needed again for the fallback.
        co_await Summarizer::modelSummary(text, titleHint, yield, model, token);
    } catch (const Cancelled&) {
        // Needs its own handler ahead of the general one, or a cancellation would be taken for a
        // model failure and answered with key sentences.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A request that ends with its own error after the consumer went is still a cancellation.
    token.throwIfCancelled();
    fallback.note = localized("The on-device model couldn’t summarise this. ",
                              "Then a sentence saying why, like “The on-device model is busy.”")
        + AIErrorText::describe(failure);
    yield(std::move(fallback));
}

QCoro::Task<void> summarizeText(LatestValueStream<DocumentSummary>::Sender sender, QString text,
                                std::optional<QString> titleHint, bool preferModel,
                                std::shared_ptr<LanguageModel> model)
{
    // The callback holds its own copy of the sender, leaving the original free to finish the
    // stream after the last value.
    auto yield = [sender](DocumentSummary value) { sender.yield(std::move(value)); };
    try {
        co_await textSummary(std::move(text), std::move(titleHint), preferModel, std::move(model), sender.token(),
                             std::move(yield));
    } catch (...) {
        sender.finish(std::current_exception());
        co_return;
    }
    sender.finish();
}

std::optional<QString> truncationNote(const ExtractedText& extracted)
{
    if (!extracted.truncated)
        return std::nullopt;
    // Page numbers are given only when pages are really missing: 30 read of 120 gives "first 30 of
    // 120 pages". When all pages were reached but the text was still cut, or no page count is
    // known, the general wording is used.
    const std::int64_t read = std::int64_t(extracted.pageStarts.size());
    if (!extracted.pageCount || read >= *extracted.pageCount)
        return localized("Summarised from the beginning of the document");
    const std::int64_t count = *extracted.pageCount;
    return plural(count, localized("Summarised from the first %1 of %2 page", "plural"),
                  localized("Summarised from the first %1 of %2 pages", "plural"))
        .arg(QLocale().toString(qlonglong(read)), QString::number(count));
}

QCoro::Task<void> summarizeFile(LatestValueStream<DocumentSummary>::Sender sender, URL url, bool preferModel,
                                std::shared_ptr<LanguageModel> model)
{
    TextExtractor::Options options;
    options.maxCharacters = 60'000;
    options.maxPDFPages = 30;
    options.ocr = false;
    options.maxOCRPages = 3;
    // 80 MiB, as 80 * 1024 * 1024.
    options.maxFileBytes = 83'886'080;
    const CancelToken token = sender.token();
    std::optional<ExtractedText> extracted = co_await TextExtractor::extract(url, options, token);
    // Must come before the test for missing text, so that a cancelled extraction is reported as
    // Cancelled and not as a file without readable text.
    if (token.isCancelled()) {
        sender.finish(std::make_exception_ptr(Cancelled()));
        co_return;
    }
    if (!extracted) {
        sender.finish(std::make_exception_ptr(SummaryError()));
        co_return;
    }
    const std::optional<QString> note = truncationNote(*extracted);
    // The title is looked for in the document's own title, then in a heading on its first line,
    // then in the file name without extension. This has to happen before the text is moved away
    // below.
    std::optional<QString> hint = extracted->title;
    if (!hint)
        hint = Summarizer::heading(extracted->text);
    if (!hint)
        hint = QString::fromStdString(url.deletingPathExtension().lastPathComponent());
    // A note the summary brings (parts read, a failure) wins over the note on truncation.
    auto yield = [sender, note](DocumentSummary value) {
        if (!value.note)
            value.note = note;
        sender.yield(std::move(value));
    };
    try {
        co_await textSummary(std::move(extracted->text), std::move(hint), preferModel, std::move(model), token,
                             std::move(yield));
    } catch (...) {
        sender.finish(std::current_exception());
        co_return;
    }
    sender.finish();
}

} // namespace

QString DocumentSummary::rawValue(Method method)
{
    return method == Method::model ? QStringLiteral("model") : QStringLiteral("keySentences");
}

QString SummaryError::message() const
{
    return QCoreApplication::translate("Summarizer", "There’s no readable text in this file.");
}

namespace Summarizer {

// Asks with OCR off, as summarizeFile extracts, so a file that could be read only through OCR is
// not offered.
bool canSummarize(const URL& url)
{
    TextExtractor::Options options;
    options.ocr = false;
    return TextExtractor::canExtract(url, std::nullopt, options);
}

Stream summarize(const URL& url, bool preferModel, std::shared_ptr<LanguageModel> model)
{
    Stream stream;
    // The coroutine takes its arguments by value, since it may still be running after the caller's
    // references are gone. Its errors reach the consumer through the stream.
    spawn(summarizeFile(stream.sender(), url, preferModel, std::move(model)), "Summarizer.summarize");
    return stream;
}

Stream summarize(const QString& text, const std::optional<QString>& titleHint, bool preferModel,
                 std::shared_ptr<LanguageModel> model)
{
    Stream stream;
    spawn(summarizeText(stream.sender(), text, titleHint, preferModel, std::move(model)), "Summarizer.summarize");
    return stream;
}

// Three characters for each token left after the reserve, with a floor of 1000 tokens: a context
// of 4096 gives 9588, one of 1500 gives 3000.
int characterBudget(const LanguageModel& model)
{
    return 3 * std::max(AIModel::contextSize(model) - 900, 1000);
}

// Packs whole lines into sections of at most size characters and returns those kept with the
// number there were in all. If there are more than limit, the kept ones are spread evenly from the
// first to the last.
std::pair<QStringList, int> sections(const QString& text, int size, int limit)
{
    // A size of 0 would keep the splitting loop below from ever shrinking its list.
    if (size < 1 || limit < 1)
        return {{}, 0};
    QStringList all;
    QString current;
    int currentLength = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int length = Graphemes::count(line);
        // The 1 is the newline that joins the lines: with size 10, a section of 5 takes a line of
        // 4 but not one of 5.
        if (currentLength + length + 1 > size && !current.isEmpty()) {
            all.push_back(current);
            current.clear();
            currentLength = 0;
        }
        if (length > size) {
            // The section before was already closed above, as this line cannot fit beside it. A
            // line of 25 with size 10 gives two full sections, and its last 5 characters open the
            // next one, which later lines may fill.
            QStringList clusters = Graphemes::split(line);
            while (clusters.size() > size) {
                all.push_back(clusters.mid(0, size).join(QString()));
                clusters = clusters.mid(size);
            }
            current = clusters.join(QString());
            currentLength = int(clusters.size());
        } else {
            if (!current.isEmpty()) {
                current += QLatin1Char('\n');
                ++currentLength;
            }
            current += line;
            currentLength += length;
        }
    }
    if (!current.isEmpty())
        all.push_back(current);
    const int total = int(all.size());
    if (limit >= total)
        return {all, total};
    // One section has no spread, and the step below would divide by zero.
    if (limit == 1)
        return {QStringList {all.first()}, total};
    QStringList kept;
    int last = -1;
    for (int i = 0; i < limit; ++i) {
        // The step is (total - 1) / (limit - 1). For 10 sections and a limit of 6 it is 1.8, which
        // keeps indexes 0, 2, 4, 5, 7 and 9.
        const int index = int(std::round(double(total - 1) / double(limit - 1) * double(i)));
        if (index == last)
            continue;
        kept.push_back(all[index]);
        last = index;
    }
    return {kept, total};
}

// Judges only the first non-empty line: it must show 3 to 80 characters, at least 3 of them
// letters, and not end in a full stop or colon. If it fails, later lines are not tried.
std::optional<QString> heading(const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        const QString shown = SemanticIndex::displayText(line);
        const QStringList clusters = Graphemes::split(shown);
        const auto letters = std::count_if(clusters.begin(), clusters.end(), &Graphemes::isLetter);
        if (clusters.size() >= 3 && clusters.size() <= 80 && !shown.endsWith(QLatin1Char('.'))
            && !shown.endsWith(QLatin1Char(':')) && letters > 2)
            return shown;
        return std::nullopt;
    }
    return std::nullopt;
}

QString shorten(const QString& text, int length)
{
    if (length < 1)
        return {};
    if (Graphemes::count(text) <= length)
        return text;
    // Falls back to the last space, then drops loose punctuation before the ellipsis: "alpha beta,
    // gamma" at 13 is cut to "alpha beta, g" and ends as "alpha beta…". Without a space the full
    // cut stays, and the ellipsis makes it one longer than length.
    QString cut = firstCharacters(text, length);
    const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        cut.truncate(space);
    const QString strip = QStringLiteral(" ,;:-\u2013\u2014");
    qsizetype begin = 0;
    qsizetype end = cut.size();
    while (begin < end && strip.contains(cut[begin]))
        ++begin;
    while (end > begin && strip.contains(cut[end - 1]))
        --end;
    return cut.mid(begin, end - begin) + QStringLiteral("\u2026");
}

namespace {

// The paragraphs of a document's running text, each with its wrapped lines joined.
QStringList proseParagraphs(const QString& text)
{
    // An ATX heading needs a space or the line's end after its hashes, so "#include" stays prose.
    // Likewise a footnote such as "[^1]: text" is not taken for a link definition.
    static const QRegularExpression atxHeading(QStringLiteral("^#{1,6}(\\s|$)"));
    static const QRegularExpression underline(QStringLiteral("^(=+|-+)$"));
    static const QRegularExpression rule(QStringLiteral("^([-*_]\\s*){3,}$"));
    static const QRegularExpression linkDefinition(QStringLiteral("^\\[[^\\]^][^\\]]*\\]:\\s*\\S"));
    static const QRegularExpression tableDelimiter(QStringLiteral("^\\|?\\s*:?-+:?\\s*(\\|\\s*:?-+:?\\s*)*\\|?$"));
    static const QRegularExpression listItem(QStringLiteral("^([-*+]|\\d{1,9}[.)])\\s"));

    QStringList paragraphs;
    QStringList paragraph;   // the lines of the paragraph being read
    const auto flush = [&] {
        if (!paragraph.isEmpty())
            paragraphs.push_back(paragraph.join(u' '));
        paragraph.clear();
    };
    QString fence;          // the backticks or tildes that opened the code block being skipped
    bool table = false;
    bool indentedCode = false;
    bool blankBefore = true;
    // The order of the tests matters, as one line can match several: "---" may be a table
    // delimiter, a heading's underline or a rule, and is tried in that order.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        int indent = 0;
        qsizetype at = 0;
        // A tab advances to the next multiple of 4: two spaces and a tab give an indent of 4, not
        // 6.
        for (; at < line.size() && (line[at] == u' ' || line[at] == u'\t'); ++at)
            indent += line[at] == u'\t' ? 4 - indent % 4 : 1;
        QString trimmed = line.trimmed();
        if (!fence.isEmpty()) {
            // Closes on a line made of the fence character alone and at least as long as the
            // opening, so "```cpp" inside a block does not end it. An unclosed fence skips the
            // rest of the text.
            if (trimmed.startsWith(fence) && trimmed.count(fence[0]) == trimmed.size())
                fence.clear();
            continue;
        }
        // Plain-text boxes frame each line with asterisks: the frame is no part of the text.
        if (trimmed.size() >= 3 && trimmed.startsWith(u"* ") && trimmed.endsWith(u" *"))
            trimmed = trimmed.mid(1, trimmed.size() - 2).trimmed();
        if (trimmed.isEmpty() || (trimmed.size() == 1 && trimmed[0] == u'*')) {
            flush();
            table = false;
            blankBefore = true;
            continue;
        }
        const bool wasBlank = std::exchange(blankBefore, false);
        // Blank lines leave indentedCode set, so a code block with gaps is skipped as one.
        if (indentedCode && indent >= 4)
            continue;
        indentedCode = false;
        // Indented lines are code only after a blank line or at the start of the text; directly
        // under prose they are wrapped lines of the paragraph.
        if (indent >= 4 && wasBlank && paragraph.isEmpty()) {
            indentedCode = true;
            continue;
        }
        if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
            flush();
            qsizetype length = 0;
            while (length < trimmed.size() && trimmed[length] == trimmed[0])
                ++length;
            fence = trimmed.left(length);
            continue;
        }
        if (table && trimmed.contains(u'|'))
            continue;
        table = false;
        // A delimiter without a pipe counts only under a line that has one; otherwise "---" goes
        // on to the underline test.
        if (trimmed.contains(u'-') && tableDelimiter.match(trimmed).hasMatch()
            && (trimmed.contains(u'|') || (!paragraph.isEmpty() && paragraph.last().contains(u'|')))) {
            // The row above was the table's header.
            if (!paragraph.isEmpty())
                paragraph.removeLast();
            flush();
            table = true;
            continue;
        }
        if (trimmed.startsWith(u'|')) {
            flush();
            table = true;
            continue;
        }
        // Drops all lines gathered since the last flush, since an underlined heading may itself be
        // wrapped. With no open paragraph, "---" is left to the rule test below.
        if (indent < 4 && !paragraph.isEmpty() && underline.match(trimmed).hasMatch()) {
            // The paragraph above was a heading.
            paragraph.clear();
            continue;
        }
        if (indent < 4
            && (atxHeading.match(trimmed).hasMatch() || rule.match(trimmed).hasMatch()
                || linkDefinition.match(trimmed).hasMatch())) {
            flush();
            continue;
        }
        while (trimmed.startsWith(u'>'))
            trimmed = trimmed.mid(1).trimmed();
        if (trimmed.isEmpty())
            continue;
        // Each list item starts its own paragraph, while its wrapped lines still join it. Quote
        // marks are removed first, so quoted lists split the same way.
        if (listItem.match(trimmed).hasMatch())
            flush();
        paragraph.push_back(trimmed);
    }
    flush();
    return paragraphs;
}

} // namespace

QStringList proseSentences(const QString& text)
{
    QStringList sentences;
    // Segmenting paragraph by paragraph keeps a sentence wrapped over two lines whole, and stops
    // one from running into the next paragraph.
    for (const QString& joined : proseParagraphs(text)) {
        for (const TextChunker::Segment& segment : TextChunker::segments(joined))
            sentences.push_back(segment.text);
    }
    return sentences;
}

DocumentSummary keySentences(const QString& text, const std::optional<QString>& titleHint, int count)
{
    const QString considered = firstCharacters(text, 60'000);
    // The title may come from a heading, which ranking leaves out.
    QStringList first;
    // Reads the raw lines, not the prose paragraphs, and stops at the first that yields a segment.
    for (const QString& line : considered.split(u'\n')) {
        if (const std::vector<TextChunker::Segment> found = TextChunker::segments(line); !found.empty()) {
            first.push_back(found.front().text);
            break;
        }
    }
    const QString title = bestTitle(first, titleHint);
    const QStringList sentences = proseSentences(considered);

    std::map<QString, int> counts;
    for (const QString& sentence : sentences) {
        for (const QString& term : Terms::normalize(sentence))
            ++counts[term];
    }
    // Starts at 1 so that the division below is defined even when no term was counted.
    int most = 1;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);

    struct Candidate {
        int index;
        QString text;
        QSet<QString> stems;
        double score;
    };
    std::vector<Candidate> candidates;
    const QString foldedTitle = Terms::fold(title);
    for (int i = 0; i < int(sentences.size()); ++i) {
        const QString shown = SemanticIndex::displayText(sentences[i]);
        const QStringList clusters = Graphemes::split(shown);
        const auto length = clusters.size();
        // Keeps 25 to 400 characters, which leaves out fragments and run-on text.
        if (length <= 24 || length > 400)
            continue;
        const auto letters = std::count_if(clusters.begin(), clusters.end(), &Graphemes::isLetter);
        if (double(letters) / double(length) <= 0.55 || Terms::fold(shown) == foldedTitle)
            continue;
        const QSet<QString> stems = termSet(shown);
        // Also keeps the square root below from being zero.
        if (stems.size() < 3)
            continue;
        double score = 0;
        for (const QString& stem : stems) {
            const auto found = counts.find(stem);
            // A term in the display text may be absent from the counts, which were taken from the
            // raw sentence; it then adds nothing.
            score += found == counts.end() ? 0.0 : double(found->second) / double(most);
        }
        // Four stems counted 4, 2, 1 and 1 with most at 4 sum to 2.0, and dividing by the root of
        // 4 gives 1.0. The root stops long sentences from winning by length alone. As the opening
        // sentence this becomes 1.25, and with a number in it 1.375.
        score /= std::sqrt(double(stems.size()));
        if (i < 3)
            score *= 1.25 - 0.05 * i;
        if (std::any_of(clusters.begin(), clusters.end(), &Graphemes::isNumber))
            score *= 1.1;
        if (length < 45)
            score *= 0.75;
        candidates.push_back(Candidate {i, shown, stems, score});
    }
    // Stable, so equal scores keep document order and the same text gives the same choice.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    const QSet<QString> titleTerms = termSet(title);
    // Points into candidates, which must not be changed or sorted again from here on.
    std::vector<const Candidate*> chosen;
    for (const Candidate& candidate : candidates) {
        if (!titleTerms.isEmpty()) {
            const auto shared = (QSet<QString>(candidate.stems) &= titleTerms).size();
            // Passes over sentences that mostly repeat the title: 4 of 5 stems shared is too many,
            // 3 of 5 is still allowed.
            if (double(shared) / double(candidate.stems.size()) > 0.6)
                continue;
        }
        if (int(chosen.size()) >= count)
            break;
        const bool similar = std::any_of(chosen.begin(), chosen.end(), [&](const Candidate* other) {
            const auto common = (QSet<QString>(candidate.stems) &= other->stems).size();
            const auto both = (QSet<QString>(candidate.stems) |= other->stems).size();
            // Shared stems over all stems of the pair: two sentences of 6 stems with 4 in common
            // give 4/8 and both stay, with 5 in common 5/7 and the lower-scored one goes.
            return double(common) / double(both) > 0.5;
        });
        if (!similar)
            chosen.push_back(&candidate);
    }
    // Selection ran by score; the bullets are put back in reading order.
    std::sort(chosen.begin(), chosen.end(), [](const Candidate* a, const Candidate* b) { return a->index < b->index; });
    QStringList bullets;
    for (const Candidate* candidate : chosen)
        bullets.push_back(Graphemes::count(candidate->text) > 200 ? shorten(candidate->text, 200) : candidate->text);
    return DocumentSummary {title, bullets, DocumentSummary::Method::keySentences, true, std::nullopt, std::nullopt};
}

} // namespace Summarizer

} // namespace vf
