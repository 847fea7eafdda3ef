#pragma once

#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class SerialQueue;

// The meaning vectors of one passage, each of unit length when present.
struct PassageEmbedding {
    std::optional<std::vector<float>> word;       // Embedder::wordDimension components
    std::optional<std::vector<float>> sentence;   // Embedder::sentenceDimension components
    friend bool operator==(const PassageEmbedding&, const PassageEmbedding&) = default;
};

// The vectors of single English words: where a word-embedding model plugs in.
class WordModel {
public:
    virtual ~WordModel() = default;
    virtual int revision() const = 0;
    // The vector of one lower-case word; none when the model does not know it. Called only on
    // the embedder's queue.
    virtual std::optional<std::vector<double>> vector(const QString& word) const = 0;
};

// The vector of a whole English text.
class SentenceModel {
public:
    virtual ~SentenceModel() = default;
    virtual int revision() const = 0;
    // The model's own vector length (Embedder::sentenceDimension for the platform's).
    virtual int dimension() const;
    virtual std::optional<std::vector<double>> vector(const QString& text) const = 0;
};

// Where an embedder finds its models; each is looked up at most once per embedder, on its queue.
// No word vectors come with the system; the sentence model is the downloaded one, when it is there.
struct EmbeddingModels {
    std::function<std::shared_ptr<const WordModel>()> wordModel;
    std::function<std::shared_ptr<const SentenceModel>()> sentenceModel;

    // The sentence vectors' length: the model's, or Embedder::sentenceDimension without one.
    int sentenceDimension() const;

    static EmbeddingModels system();
};

// Turns passages into word vectors (the normalised sum of the vectors of their distinct content
// words) and, when asked for, sentence vectors. Its models are touched only on its own queue.
class Embedder {
public:
    enum class QualityOfService { utility, userInitiated };
    using Calculate = std::function<PassageEmbedding(const QString& text, bool wantsSentence)>;

    static constexpr int wordDimension = 300;
    static constexpr int sentenceDimension = 512;
    // At most this many distinct words of a passage are looked up.
    static constexpr int maximumWords = 400;
    // The labels of the content index's two queues.
    static constexpr const char* indexQueueLabel = "vf-sem-index";
    static constexpr const char* queryQueueLabel = "vf-sem-query";

    Embedder(std::string label, QualityOfService qos, bool sentences, Calculate calculate = {},
             EmbeddingModels models = EmbeddingModels::system());
    ~Embedder();
    Embedder(const Embedder&) = delete;
    Embedder& operator=(const Embedder&) = delete;

    // One embedding per text, in order; an empty list when cancelled, never a partial one. The
    // caller's thread stays free while the queue works.
    QCoro::Task<std::vector<PassageEmbedding>> embed(QStringList texts, bool wordsOnly = false, CancelToken cancel = {});

    // Word revision × 1000 + sentence revision; 0 for models that are not there.
    static int revision(const EmbeddingModels& models = EmbeddingModels::system());
    static bool isAvailable(const EmbeddingModels& models = EmbeddingModels::system());

    // The unit vector, or none for a zero, infinite or undefined norm.
    static std::optional<std::vector<float>> unitVector(const std::vector<double>& values);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
