/*
 * Turns batches of passages into unit-length word and sentence vectors on a serial queue. A batch
 * enters through embed, which queues one job and suspends the caller; the job runs the core on
 * each text and hands the finished list to a one-shot answer that resumes the caller. The core
 * looks up its models at the first text it has to compute itself, so model calls stay on that
 * queue. Cancelling answers the same one-shot with an empty list.
 */
#include "AI/Embedder.h"

#include "AI/Graphemes.h"
#include "AI/OnDeviceEmbeddings.h"
#include "AI/Terms.h"
#include "Platform/OneShot.h"
#include "Platform/SerialQueue.h"

#include <QSet>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace vf {

int SentenceModel::dimension() const
{
    return Embedder::sentenceDimension;
}

int EmbeddingModels::sentenceDimension() const
{
    // Runs the finder on the caller's thread at each call; an empty finder and a null model both
    // fall back to the default length.
    const auto model = sentenceModel ? sentenceModel() : nullptr;
    return model ? model->dimension() : Embedder::sentenceDimension;
}

EmbeddingModels EmbeddingModels::system()
{
    // No word vectors come with the system; sentence vectors come from the downloaded model.
    return EmbeddingModels{
        [] { return std::shared_ptr<const WordModel>(); },
        [] { return OnDeviceEmbeddings::sentenceModel(); },
    };
}

struct Embedder::Core {
    bool sentences = false;
    Calculate calculate;
    EmbeddingModels models;

    // Touched only on the queue.
    bool didLoad = false;
    std::shared_ptr<const WordModel> words;
    std::shared_ptr<const SentenceModel> sentenceModel;

    void load()
    {
        if (didLoad)
            return;
        // Set before the lookups, so a finder that returned null is not asked again: a model that
        // turns up later stays unseen by this embedder.
        didLoad = true;
        if (models.wordModel)
            words = models.wordModel();
        if (sentences && models.sentenceModel)
            sentenceModel = models.sentenceModel();
    }

    std::optional<std::vector<float>> wordVector(const QString& text) const
    {
        if (!words)
            return std::nullopt;
        std::vector<double> sum(wordDimension, 0.0);
        QSet<QString> seen;
        int count = 0;
        const auto& stopwords = Terms::stopwords();
        for (const QString& word : Terms::words(text.toLower())) {
            const QStringList characters = Graphemes::split(word);
            // Counted in user-perceived characters, so a combining accent does not help a
            // two-letter word past the limit.
            if (characters.size() < 3)
                continue;
            if (!std::all_of(characters.begin(), characters.end(), Graphemes::isLetter))
                continue;
            // Stopwords and repeats leave before the insert below, so they use up none of the cap,
            // and a word repeated ten times adds its vector once.
            if (stopwords.contains(word) || seen.contains(word))
                continue;
            // Inserted before the size test, so the 400th distinct word is still looked up and the
            // 401st is the first one skipped.
            seen.insert(word);
            // Words without a vector still count toward the cap.
            if (seen.size() > maximumWords)
                continue;
            const auto vector = words->vector(word);
            // A vector of another length counts as unknown, because the loop below indexes exactly
            // wordDimension components.
            if (!vector || vector->size() != std::size_t(wordDimension))
                continue;
            for (int i = 0; i < wordDimension; ++i)
                sum[i] += (*vector)[i];
            ++count;
        }
        if (count == 0)
            return std::nullopt;
        // The sum needs no division by count: scaling to unit length cancels any such factor.
        return unitVector(sum);
    }

    std::optional<std::vector<float>> sentenceVector(const QString& text) const
    {
        if (!sentenceModel)
            return std::nullopt;
        const auto vector = sentenceModel->vector(text);
        // Compared with the model's own length, not with Embedder::sentenceDimension, so a model
        // of another size still works.
        if (!vector || vector->size() != std::size_t(sentenceModel->dimension()))
            return std::nullopt;
        return unitVector(*vector);
    }

    PassageEmbedding embedding(const QString& text, bool wordsOnly)
    {
        const bool wantsSentence = sentences && !wordsOnly;
        // A supplied calculate replaces the models altogether: load is not reached, and the result
        // is passed on without normalising or length checks.
        if (calculate)
            return calculate(text, wantsSentence);
        load();
        PassageEmbedding result;
        result.word = wordVector(text);
        if (wantsSentence)
            result.sentence = sentenceVector(text);
        return result;
    }
};

Embedder::Embedder(std::string label, QualityOfService qos, bool sentences, Calculate calculate,
                   EmbeddingModels models)
    : m_core(std::make_shared<Core>())
    , m_queue(std::make_unique<SerialQueue>(std::move(label)))
{
    m_core->sentences = sentences;
    m_core->calculate = std::move(calculate);
    m_core->models = std::move(models);
    if (qos == QualityOfService::utility) {
        // Background indexing yields the processor to everything the user started.
        m_queue->async([] { setpriority(PRIO_PROCESS, 0, 10); });
    }
}

// Defined here because destroying the unique_ptr needs the complete SerialQueue, which the header
// only forward-declares.
Embedder::~Embedder() = default;

namespace {
using Embeddings = std::vector<PassageEmbedding>;

// Held by shared_ptr in the coroutine, the cancel callback and the queued job, so it lives until
// the last of them lets go.
struct Batch {
    std::atomic<bool> cancelled{false};
    std::shared_ptr<OneShot<Embeddings>> answer = std::make_shared<OneShot<Embeddings>>();
};
} // namespace

QCoro::Task<std::vector<PassageEmbedding>> Embedder::embed(QStringList texts, bool wordsOnly, CancelToken cancel)
{
    if (texts.isEmpty())
        co_return {};
    auto batch = std::make_shared<Batch>();
    // Whichever of cancellation and the finished work answers first resumes the caller.
    auto registration = cancel.onCancel([batch] {
        batch->cancelled.store(true);
        batch->answer->answer({});
    });
    // The job owns the core, the batch and the texts and captures nothing of the embedder itself.
    auto work = [core = m_core, batch, texts = std::move(texts), wordsOnly] {
        Embeddings result;
        result.reserve(std::size_t(texts.size()));
        for (const QString& text : texts) {
            // Tested before and after each text, so a cancelled batch costs at most the text in
            // progress. Leaving without an answer does not strand the caller: the callback that
            // sets the flag also answers.
            if (batch->cancelled.load())
                return;
            PassageEmbedding embedding = core->embedding(text, wordsOnly);
            if (batch->cancelled.load())
                return;
            result.push_back(std::move(embedding));
        }
        batch->answer->answer(std::move(result));
    };
    // A plain pointer, so the embedder has to be alive when submit runs.
    const SerialQueue* queue = m_queue.get();
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    std::function<void()> submit = [queue, batch, work = std::move(work)] {
        if (!batch->cancelled.load())
            queue->async(work);
    };
    auto result = co_await OneShot<Embeddings>::wait(batch->answer, std::move(submit));
    registration = {};
    co_return result;
}

int Embedder::revision(const EmbeddingModels& models)
{
    const auto words = models.wordModel ? models.wordModel() : nullptr;
    const auto sentences = models.sentenceModel ? models.sentenceModel() : nullptr;
    // Revisions 2 and 7 give 2007. The two parts stay distinguishable only while the sentence
    // revision is below 1000.
    return (words ? words->revision() : 0) * 1000 + (sentences ? sentences->revision() : 0);
}

// Judges by the word model alone: with the system models, whose word finder returns null, this is
// false even when sentence vectors can be had.
bool Embedder::isAvailable(const EmbeddingModels& models)
{
    return models.wordModel && models.wordModel() != nullptr;
}

std::optional<std::vector<float>> Embedder::unitVector(const std::vector<double>& values)
{
    double squares = 0;
    for (double v : values)
        squares += v * v;
    const double norm = std::sqrt(squares);
    // Empty input also has norm 0. The finite test catches NaN and infinite components as well as
    // squares that overflow. For {3, 4} the norm is 5 and the result {0.6, 0.8}.
    if (norm == 0 || !std::isfinite(norm))
        return std::nullopt;
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = float(values[i] / norm);
    return out;
}

} // namespace vf
