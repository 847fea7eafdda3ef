#pragma once

#include "AI/Embedder.h"
#include "AI/TextExtractor.h"
#include "Index/SemanticRecords.h"
#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"
#include "Platform/URL.h"
#include "Support/ContinuousClock.h"
#include "Support/DatalessFile.h"
#include "Support/Waiters.h"

#include <qcoro/qcorotask.h>

#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

namespace SecureStorage {
class Context;
}
class UserFolders;
struct StoredIndex;

Q_DECLARE_LOGGING_CATEGORY(lcContentIndex)

// The content index of the user's documents: per document its stamp, title and text in chunks,
// with keyword terms and (when a word model exists) vectors per chunk. Its operations run one at
// a time on its own thread, "vf-semantic"; an operation that waits (loading, extraction, a pause)
// lets others run in between.
class SemanticIndex {
public:
    struct Configuration {
        // Every other field takes its default; `storeDirectory` is the storage's "semantic" folder.
        Configuration(std::vector<URL> roots, std::shared_ptr<const SecureStorage::Context> storage);

        std::vector<URL> roots;
        std::shared_ptr<const SecureStorage::Context> storage;
        URL storeDirectory;
        TextExtractor::Options extraction;
        int chunkSize = 1000;
        int chunkOverlap = 160;
        int maxChunksPerFile = 24;
        bool sentenceEmbeddings = false;
        std::chrono::milliseconds throttle {15};
        int maxFiles = 40'000;
        bool skipsRepositories = true;
        std::set<std::string> excludedFolderNames;
        float minimumScore = 0.2f;
        DatalessFile::Predicate isDataless;
    };

    using Clock = ContinuousClock;
    using Now = std::function<Clock::time_point()>;
    using Progress = std::function<void(const SemanticIndexProgress&)>;

    // What the index keeps; touched only on its thread.
    struct State {
        std::unordered_map<std::string, IndexedFile> files;
        VectorRows wordRows {300, {}};
        VectorRows sentenceRows;
        int rowCount = 0;
        std::vector<int> freeRows;
        bool loaded = false;
        bool loading = false;
        bool updating = false;
        int unsavedChanges = 0;
        Clock::time_point lastSave;
        int indexedFileCount = 0;
    };

    // Raw signals of one document for a query (uncalibrated).
    struct Explanation {
        URL url;
        float word = 0;
        float sentence = 0;
        float keyword = 0;
        float name = 0;
    };

    // The meaning signal of one query measured against all documents.
    struct Calibration {
        static constexpr float wordPrior = 0.45f;
        static constexpr float wordSpread = 0.25f;
        static constexpr float sentencePrior = 0.1f;
        static constexpr float sentenceSpread = 0.25f;

        Calibration(std::vector<float> values, float prior, float minimumSpread);
        float semantic(float value) const noexcept;
        bool isClearlyRelated(float value) const noexcept;

        float typical = 0;
        float spread = 0;
    };

    // BM25 over hashed terms, each chunk counting as one document.
    struct KeywordScorer {
        KeywordScorer(QStringList terms, const std::unordered_map<std::string, IndexedFile>& files,
                      const CancelToken& token = {});
        // 0 to 1.
        float score(const IndexedFile::Chunk& chunk) const noexcept;
        // The share of query terms found among the terms of the name and title.
        float nameOverlap(const QString& name, const std::optional<QString>& title) const;
        float nameOverlap(const QSet<QString>& nameTerms) const;

        QStringList terms;
        std::vector<std::uint32_t> hashes;
        std::vector<float> idf;
        float averageLength = 0;
        float maximum = 0;
        float k1 = 1.2f;
        float b = 0.75f;
    };

    struct Snippet {
        QString text;
        QStringList highlights;
        std::optional<int> page;
    };

    struct Scan {
        std::unordered_map<std::string, FileStamp> found;
        std::unordered_set<std::string> dataless;
    };

    // The embedders are made from `models` (the system's: none), on their own queues.
    explicit SemanticIndex(Configuration configuration, Now now = {}, std::function<bool()> isPowerSaving = {},
                           EmbeddingModels models = EmbeddingModels::system());
    ~SemanticIndex();
    SemanticIndex(const SemanticIndex&) = delete;
    SemanticIndex& operator=(const SemanticIndex&) = delete;

    // Operations; each runs on the index's thread and resumes the caller on its own.

    // The documents matching the query best, best first, at most `limit`; empty when cancelled.
    QCoro::Task<std::vector<SemanticHit>> search(QString query, int limit, CancelToken token = {});
    QCoro::Task<std::vector<Explanation>> explain(QString query, CancelToken token = {});
    // One pass over the roots: gone documents dropped, new and changed ones processed newest
    // first. Throws Cancelled when the token is cancelled.
    QCoro::Task<void> update(Progress progress = {}, CancelToken token = {});
    QCoro::Task<void> setRoots(std::vector<URL> roots);
    // Processes one document again, wherever it is; a gone one loses its record.
    QCoro::Task<void> refresh(URL url, CancelToken token = {});
    QCoro::Task<void> forget(URL url);
    // After the program moved, copied, made or removed items at these places: records at or below
    // them whose documents are no longer found there are dropped, and the documents there that the
    // pass would index and that are new or changed are processed, newest first, at the pass's pace.
    // Saved by the next save.
    QCoro::Task<void> refreshPlaces(std::vector<URL> places, CancelToken token = {});
    // Empties the index and deletes its file.
    QCoro::Task<void> reset();
    // Writes the whole index when something changed since the last save.
    QCoro::Task<void> save();
    // The size of the index file; 0 when there is none.
    QCoro::Task<std::int64_t> storeSize();

    // Runs `work(*this)` on the index's thread, between its operations' steps.
    template<class F>
    auto perform(F work) -> QCoro::Task<std::invoke_result_t<F, SemanticIndex&>>
    {
        return m_queue.run([this, work = std::move(work)]() mutable { return work(*this); });
    }

    // On the index's thread only.
    const State& state() const noexcept { return m_state; }
    const Configuration& configuration() const noexcept { return m_configuration; }
    int allocateRow();
    void store(const IndexedFile::Pending& pending, const std::string& path);
    void remove(const std::string& path);
    std::pair<std::int64_t, std::int64_t> vectorStorageBytes() const noexcept;

    // Documents, Desktop and Downloads as the desktop names them, kept only when they exist, are
    // folders, neither are nor contain the home folder and lie in no earlier root; in that order.
    static std::vector<URL> standardRoots();
    static std::vector<URL> standardRoots(const UserFolders& folders);
    static std::optional<FileStamp> stamp(const URL& url);
    // Which documents exist under the roots, and which are placeholders. Blocks.
    static Scan scanSync(const Configuration& configuration, const CancelToken& token = {});
    // The same, for what lies at and below the places (lexical paths); a place counts only inside
    // a root and when the walk from that root would reach it. Blocks.
    static Scan scanPlacesSync(const Configuration& configuration, const std::vector<std::string>& places,
                               const CancelToken& token = {});
    // The pending record of one document; none for a placeholder or when cancelled.
    static QCoro::Task<std::optional<IndexedFile::Pending>> process(URL url, FileStamp stamp, Configuration configuration,
                                                                    std::shared_ptr<Embedder> embedder,
                                                                    CancelToken token = {});
    // The pause after each processed document.
    static std::chrono::milliseconds pause(std::chrono::milliseconds throttle, bool powerSaving) noexcept;

    static float blend(float semantic, float keyword, float nameBonus) noexcept;
    // The terms of a document's stem (its file name without extension) and title.
    static QSet<QString> nameTerms(const std::string& path, const std::optional<QString>& title);
    static QCoro::Task<Snippet> snippet(QString text, std::int64_t chunkStart, std::vector<PageMark> pages,
                                        QSet<QString> terms, std::optional<std::vector<float>> queryVector,
                                        std::shared_ptr<Embedder> embedder, CancelToken token = {});
    static QString displayText(const QString& text);
    static QString trim(const QString& text, const QSet<QString>& terms, int limit);
    static QStringList highlights(const QString& text, const QSet<QString>& terms);

private:
    struct QuerySignals;

    QCoro::Task<void> loadIfNeeded();
    QCoro::Task<void> saveOnQueue();
    QCoro::Task<std::vector<SemanticHit>> searchOnQueue(QString query, int limit, CancelToken token);
    QCoro::Task<std::vector<Explanation>> explainOnQueue(QString query, CancelToken token);
    QCoro::Task<std::optional<QuerySignals>> querySignals(QString query, CancelToken token);
    // The revision of the word and sentence models the stored vectors were made with.
    std::int64_t embedderRevision() const;
    QCoro::Task<void> updateOnQueue(Progress progress, CancelToken token);
    QCoro::Task<void> refreshOnQueue(URL url, CancelToken token);
    QCoro::Task<void> refreshPlacesOnQueue(std::vector<URL> places, CancelToken token);
    // The found documents that are new or changed since their records, newest first.
    std::vector<std::pair<std::string, FileStamp>> changedDocuments(const Scan& scan) const;
    // A document in a placeholder folder keeps its record, as the pass keeps it.
    static bool keptAsPlaceholder(const std::string& path, const std::unordered_set<std::string>& dataless);
    // A sleep that a cancellation ends early; true when it ran its whole length.
    static QCoro::Task<bool> pauseFor(std::chrono::milliseconds delay, CancelToken token);
    void resetOnQueue();
    void adopt(const StoredIndex& stored);
    URL storeURL() const;

    Configuration m_configuration;
    EmbeddingModels m_models;
    std::shared_ptr<Embedder> m_indexEmbedder;
    std::shared_ptr<Embedder> m_queryEmbedder;
    Now m_now;
    std::function<bool()> m_isPowerSaving;
    State m_state;
    Waiters m_loadWaiters;
    bool m_toldSavingIsOff = false;
    // Last: its thread ends, running what was queued, before the state above goes.
    SerialQueue m_queue;
};

} // namespace vf
