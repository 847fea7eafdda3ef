/*
 * Ranks the indexed documents against a typed query by three signals: closeness of meaning,
 * keywords, and words of the query in the name or title. querySignals() computes the raw signals
 * per document, keeping the best chunk value of each; explain() returns them as they are, while
 * search() calibrates and blends them, drops weak documents, sorts, and builds a snippet for those
 * within the limit. Chunks point into the similarity lists by row number, so lists and records
 * must come from the same m_state. Both public calls do their work on m_queue and return an empty
 * result when cancelled.
 */
#include "Index/SemanticIndex.h"

#include "AI/Terms.h"
#include "AI/TextChunker.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vf {

namespace {

// Needs terms in ascending order, as the search is binary, with counts parallel to it. A hash
// without a count, or with a count of 0, is taken as absent. When the hash is not found, *count is
// left as it was, so the caller must set it beforehand.
bool containsHash(const std::vector<std::uint32_t>& terms, const std::vector<std::uint8_t>& counts, std::uint32_t hash,
                  std::uint8_t* count = nullptr)
{
    const auto found = std::lower_bound(terms.begin(), terms.end(), hash);
    if (found == terms.end() || *found != hash)
        return false;
    const std::size_t at = std::size_t(found - terms.begin());
    const std::uint8_t tf = at < counts.size() ? counts[at] : 0;
    if (count)
        *count = tf;
    return tf > 0;
}

// The value of a row in a list of similarities; a row outside the list counts 0.
float at(const std::vector<float>& values, int row)
{
    return row >= 0 && std::size_t(row) < values.size() ? values[std::size_t(row)] : 0.0f;
}

QString stemOfPath(const std::string& path)
{
    return QString::fromStdString(URL::fileURL(path).deletingPathExtension().lastPathComponent());
}

} // namespace

struct SemanticIndex::QuerySignals {
    // Each signal is the maximum over the document's chunks, so word, sentence and keyword may
    // come from different chunks.
    struct Candidate {
        std::string path;
        float word = 0;
        float sentence = 0;
        float keyword = 0;
        float name = 0;
    };
    QStringList terms;
    std::optional<std::vector<float>> queryWordVector;
    std::vector<Candidate> candidates;
    std::vector<float> wordCosines;
    std::vector<float> sentenceCosines;
    KeywordScorer keyword;
    Calibration wordCalibration;
    std::optional<Calibration> sentenceCalibration;
};

float SemanticIndex::blend(float semantic, float keyword, float nameBonus) noexcept
{
    // The square root lifts weak keyword matches: 0.04 counts as 0.2. With semantic 0.5, keyword
    // 0.25 and a full name match the result is 0.1 + 0.3 + 0.2 = 0.6. The three weights add up to
    // 1.1, hence the cap.
    return std::min(1.0f, 0.1f * nameBonus + (0.6f * semantic + 0.4f * std::sqrt(keyword)));
}

// Learns from the query's own results what an ordinary similarity is, since raw cosines have no
// fixed zero point. The median is trusted more as results grow in number: with 8 values the weight
// is 8 / 16, so typical lies halfway between prior and median; with none it is the prior. The
// minimum spread keeps a set of nearly equal values from being stretched over the full range.
SemanticIndex::Calibration::Calibration(std::vector<float> values, float prior, float minimumSpread)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const float median = n > 0 ? values[n / 2] : prior;
    const float top = n > 0 ? values.back() : 0.0f;
    const float weight = float(n) / float(n + 8);
    typical = prior * (1 - weight) + weight * median;
    spread = std::max(top - typical, minimumSpread);
}

float SemanticIndex::Calibration::semantic(float value) const noexcept
{
    // Typical or less gives 0, the top value 1 unless the minimum spread is in force. clamp() lets
    // a NaN through, so it is caught afterwards.
    const float result = std::clamp((value - typical) / spread, 0.0f, 1.0f);
    return std::isnan(result) ? 0.0f : result;
}

bool SemanticIndex::Calibration::isClearlyRelated(float value) const noexcept
{
    // The value must lie at least 60 % of the spread above typical: with typical 0.2 and spread
    // 0.5 that is from about 0.5 on.
    return 0.6f * spread <= value - typical;
}

// Gathers the document frequencies and the average length for a BM25 score, with chunks rather
// than files as the documents. hashes and idf stay parallel to terms. Cancelling leaves partial
// figures, so the caller must check the token before using the scores.
SemanticIndex::KeywordScorer::KeywordScorer(QStringList terms, const std::unordered_map<std::string, IndexedFile>& files,
                                            const CancelToken& token)
    : terms(std::move(terms))
{
    // this-> matters: the parameter of the same name has been moved from.
    for (const QString& term : this->terms)
        hashes.push_back(Terms::hash(term));
    std::vector<std::int64_t> frequency(hashes.size(), 0);
    std::int64_t chunks = 0;
    std::int64_t totalLength = 0;
    for (const auto& entry : files) {
        if (token.isCancelled())
            break;
        for (const IndexedFile::Chunk& chunk : entry.second.chunks) {
            ++chunks;
            // The sum is held at the largest 64-bit value instead of overflowing.
            totalLength = chunk.length > std::numeric_limits<std::int64_t>::max() - totalLength
                ? std::numeric_limits<std::int64_t>::max()
                : totalLength + chunk.length;
            for (std::size_t i = 0; i < hashes.size(); ++i) {
                if (containsHash(chunk.terms, chunk.counts, hashes[i]))
                    ++frequency[i];
            }
        }
    }
    // At least 1, so that an index without chunks does not divide by zero below.
    const double n = double(std::max<std::int64_t>(chunks, 1));
    float sum = 0;
    for (std::int64_t df : frequency) {
        // The added 1 keeps the logarithm above 0 even for a term found in all chunks. Of 10
        // chunks, a term in one weighs about 1.99 and a term in all ten about 0.05.
        const float value = float(std::log((n - double(df) + 0.5) / (double(df) + 0.5) + 1.0));
        idf.push_back(value);
        sum += value;
    }
    averageLength = float(double(totalLength) / n);
    // The tf factor in score() approaches k1 + 1 but never reaches it; 2.2 is that ceiling for a
    // k1 of 1.2, so the two must be changed together.
    maximum = 2.2f * sum;
}

float SemanticIndex::KeywordScorer::score(const IndexedFile::Chunk& chunk) const noexcept
{
    // Without terms the sum is 0, and dividing by it would give NaN.
    if (maximum <= 0)
        return 0;
    // A chunk of average length gets a norm of k1; for a positive b a longer one gets more, so the
    // same number of matches counts for less there.
    const float norm = k1 * (1 - b + b * float(chunk.length) / std::max(averageLength, 1.0f));
    float raw = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        std::uint8_t tf = 0;
        if (containsHash(chunk.terms, chunk.counts, hashes[i], &tf))
            raw += idf[i] * float(tf) * (k1 + 1) / (float(tf) + norm);
    }
    return raw / maximum;
}

// Normalizes as nameOverlap(name, title) does, so a set made here can be given to the other
// overload with the same result.
QSet<QString> SemanticIndex::nameTerms(const std::string& path, const std::optional<QString>& title)
{
    const QStringList words = Terms::normalize(stemOfPath(path) + QLatin1Char(' ') + title.value_or(QString()));
    return QSet<QString>(words.begin(), words.end());
}

float SemanticIndex::KeywordScorer::nameOverlap(const QString& name, const std::optional<QString>& title) const
{
    const QStringList words = Terms::normalize(name + QLatin1Char(' ') + title.value_or(QString()));
    return nameOverlap(QSet<QString>(words.begin(), words.end()));
}

float SemanticIndex::KeywordScorer::nameOverlap(const QSet<QString>& present) const
{
    if (terms.isEmpty())
        return 0;
    qsizetype found = 0;
    for (const QString& term : terms)
        found += present.contains(term) ? 1 : 0;
    // The share of the query's terms found: 2 of 3 give about 0.67.
    return float(found) / float(terms.size());
}

QCoro::Task<std::optional<SemanticIndex::QuerySignals>> SemanticIndex::querySignals(QString query, CancelToken token)
{
    if (token.isCancelled())
        co_return std::nullopt;
    const QStringList normalized = Terms::normalize(query);
    QStringList terms;
    // A repeated word must count once, or it would weigh double in the keyword sum and in the name
    // overlap. The order of first appearance is kept.
    for (const QString& term : normalized) {
        if (!terms.contains(term))
            terms.push_back(term);
    }
    // Without a word model (none ships on this system) the query has no vectors.
    QStringList texts(query);
    const std::vector<PassageEmbedding> embedded = co_await m_queryEmbedder->embed(std::move(texts), false, token);
    const std::optional<std::vector<float>> wordVector = embedded.empty() ? std::nullopt : embedded.front().word;
    const std::optional<std::vector<float>> sentenceVector = embedded.empty() ? std::nullopt : embedded.front().sentence;
    if (token.isCancelled())
        co_return std::nullopt;
    // One similarity per row; a chunk finds its own by its row number. A missing query vector
    // leaves the list empty, and at() then reads 0.
    std::vector<float> wordCosines
        = wordVector ? m_state.wordRows.similarities(*wordVector, m_state.rowCount, token) : std::vector<float>();
    std::vector<float> sentenceCosines = sentenceVector
        ? m_state.sentenceRows.similarities(*sentenceVector, m_state.rowCount, token)
        : std::vector<float>();
    if (token.isCancelled())
        co_return std::nullopt;
    KeywordScorer keyword(terms, m_state.files, token);
    std::vector<QuerySignals::Candidate> candidates;
    for (const auto& [path, file] : m_state.files) {
        if (token.isCancelled())
            co_return std::nullopt;
        if (file.chunks.empty())
            continue;
        QuerySignals::Candidate candidate;
        candidate.path = path;
        candidate.name = keyword.nameOverlap(file.nameTerms);
        // Starts below any cosine, so that a document whose chunks are all negative keeps its true
        // maximum instead of 0.
        candidate.word = -std::numeric_limits<float>::infinity();
        candidate.sentence = -std::numeric_limits<float>::infinity();
        for (const IndexedFile::Chunk& chunk : file.chunks) {
            candidate.word = std::max(candidate.word, at(wordCosines, chunk.row));
            candidate.sentence = std::max(candidate.sentence, at(sentenceCosines, chunk.row));
            candidate.keyword = std::max(candidate.keyword, keyword.score(chunk));
        }
        candidates.push_back(std::move(candidate));
    }
    // Calibrated on one value per document, not per chunk, so a long document does not shift the
    // median by its number of chunks.
    std::vector<float> words;
    std::vector<float> sentences;
    for (const QuerySignals::Candidate& candidate : candidates) {
        words.push_back(candidate.word);
        sentences.push_back(candidate.sentence);
    }
    Calibration wordCalibration(std::move(words), Calibration::wordPrior, Calibration::wordSpread);
    std::optional<Calibration> sentenceCalibration;
    if (!sentenceCosines.empty())
        sentenceCalibration.emplace(std::move(sentences), Calibration::sentencePrior, Calibration::sentenceSpread);
    // The values are matched by position to the fields of QuerySignals. The two cosine lists have
    // the same type, so swapping them would still compile.
    co_return QuerySignals {std::move(terms),
                            wordVector,
                            std::move(candidates),
                            std::move(wordCosines),
                            std::move(sentenceCosines),
                            std::move(keyword),
                            wordCalibration,
                            sentenceCalibration};
}

QCoro::Task<std::vector<SemanticHit>> SemanticIndex::search(QString query, int limit, CancelToken token)
{
    return m_queue.within<std::vector<SemanticHit>>([this, query = std::move(query), limit, token = std::move(token)] {
        return searchOnQueue(query, limit, token);
    });
}

QCoro::Task<std::vector<SemanticHit>> SemanticIndex::searchOnQueue(QString query, int limit, CancelToken token)
{
    if (token.isCancelled())
        co_return {};
    co_await loadIfNeeded();
    const QString trimmed = query.trimmed();
    if (token.isCancelled() || trimmed.isEmpty() || m_state.files.empty() || limit <= 0)
        co_return {};
    std::optional<QuerySignals> signal = co_await querySignals(trimmed, token);
    if (!signal)
        co_return {};
    const Calibration& word = signal->wordCalibration;
    const std::optional<Calibration>& sentence = signal->sentenceCalibration;
    const bool hasWord = signal->queryWordVector.has_value();
    // Maps raw similarities to a meaning between 0 and 1 with whichever models answered. With
    // both, 0.8 by word and 0.4 by sentence give 0.6 + 0.1 = 0.7; with neither, the meaning is 0
    // and keywords and names decide.
    const auto meaning = [&](float w, float s) {
        const float wordPart = hasWord ? word.semantic(w) : 0.0f;
        const float sentencePart = sentence ? sentence->semantic(s) : 0.0f;
        if (hasWord && sentence)
            return 0.75f * wordPart + 0.25f * sentencePart;
        if (hasWord)
            return wordPart;
        return sentence ? sentencePart : 0.0f;
    };
    struct Ranked {
        std::string path;
        float score;
        float semantic;
        float keyword;
    };
    std::vector<Ranked> ranked;
    for (const QuerySignals::Candidate& candidate : signal->candidates) {
        if (token.isCancelled())
            co_return {};
        const float m = meaning(candidate.word, candidate.sentence);
        // Without word vectors the sentence model is the only measure of meaning: a clear
        // relation by it admits, as the word signal's does.
        const bool admitted = candidate.name > 0 || candidate.keyword >= 0.12f
            || (hasWord && word.isClearlyRelated(candidate.word))
            || (!hasWord && sentence && sentence->isClearlyRelated(candidate.sentence));
        if (!admitted)
            continue;
        const float score = blend(m, candidate.keyword, candidate.name);
        if (score >= m_configuration.minimumScore)
            ranked.push_back(Ranked {candidate.path, score, m, candidate.keyword});
    }
    // Stable, so documents with equal scores stay in the order in which the records were walked.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    // limit is above 0 here by the check at the start; a negative one would turn into a huge size
    // in the cast.
    ranked.resize(std::min(ranked.size(), std::size_t(limit)));
    const QSet<QString> terms(signal->terms.begin(), signal->terms.end());
    std::vector<SemanticHit> hits;
    for (const Ranked& entry : ranked) {
        if (token.isCancelled())
            co_return {};
        // Looked up anew on each turn, since the loop suspends further down. A path without a
        // record or chunks is skipped, so there can be fewer hits than ranked entries.
        const auto found = m_state.files.find(entry.path);
        if (entry.path.empty() || found == m_state.files.end() || found->second.chunks.empty())
            continue;
        const IndexedFile::Chunk* best = nullptr;
        // Below the lowest possible score, so the first chunk is taken even when it scores 0, and
        // best is set.
        float bestScore = -1;
        for (const IndexedFile::Chunk& chunk : found->second.chunks) {
            const float m = meaning(at(signal->wordCosines, chunk.row), at(signal->sentenceCosines, chunk.row));
            // The weights of blend() without the name bonus, which is the same for all chunks of a
            // document. They should be changed together, or the snippet may come from a chunk
            // other than the one that earned the rank.
            const float score = std::min(1.0f, 0.6f * m + 0.4f * std::sqrt(signal->keyword.score(chunk)));
            if (score > bestScore) {
                bestScore = score;
                best = &chunk;
            }
        }
        // Copied before the await; after it neither found nor best is read. snippet() takes its
        // arguments by value and so owns its text while suspended.
        const std::optional<QString> title = found->second.title;
        Snippet snippet = co_await SemanticIndex::snippet(best->text, best->start, best->pages, terms,
                                                          signal->queryWordVector, m_queryEmbedder, token);
        if (token.isCancelled())
            co_return {};
        hits.push_back(SemanticHit {URL::fileURL(entry.path), title, entry.score, std::move(snippet.text),
                                    std::move(snippet.highlights), snippet.page, entry.semantic, entry.keyword});
    }
    co_return hits;
}

QCoro::Task<std::vector<SemanticIndex::Explanation>> SemanticIndex::explain(QString query, CancelToken token)
{
    return m_queue.within<std::vector<Explanation>>([this, query = std::move(query), token = std::move(token)] {
        return explainOnQueue(query, token);
    });
}

// Unlike search(), neither trims the query nor calibrates, filters or sorts: the rows carry the
// raw maxima, in the order of the records.
QCoro::Task<std::vector<SemanticIndex::Explanation>> SemanticIndex::explainOnQueue(QString query, CancelToken token)
{
    if (token.isCancelled())
        co_return {};
    co_await loadIfNeeded();
    if (token.isCancelled())
        co_return {};
    std::optional<QuerySignals> signal = co_await querySignals(query, token);
    if (!signal)
        co_return {};
    std::vector<Explanation> rows;
    for (const QuerySignals::Candidate& candidate : signal->candidates) {
        if (!candidate.path.empty())
            rows.push_back(Explanation {URL::fileURL(candidate.path), candidate.word, candidate.sentence,
                                        candidate.keyword, candidate.name});
    }
    co_return rows;
}

} // namespace vf
