/*
 * Finds the downloaded sentence model and serves its vectors through an EmbeddingWorker.
 * sentenceModel locates the files, reads the vector length from their configuration and keeps one
 * model for the whole process. Texts reach the worker as UTF-8 batches, and each answer is checked
 * against that length before it is widened to double.
 */
#include "AI/OnDeviceEmbeddings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

namespace vf {

namespace {

bool disabled()
{
    const char* value = std::getenv(AIModel::disabledVariable);
    // Only the exact value "1" disables the model; "0", "true" or an empty value leave it on.
    return value && std::string_view(value) == "1";
}

} // namespace

WorkerSentenceModel::WorkerSentenceModel(ModelFiles files, std::string executable, int threads)
    : m_revision(files.revision())
    , m_dimension(OnDeviceEmbeddings::dimensionOf(files))
    , m_worker(std::make_unique<EmbeddingWorker>(std::move(files), std::move(executable), threads))
{
}

std::optional<std::vector<double>> WorkerSentenceModel::vector(const QString& text) const
{
    // front is valid even after a failure, because vectors returns one entry per text.
    return vectors(QStringList(text)).front();
}

std::vector<std::optional<std::vector<double>>> WorkerSentenceModel::vectors(const QStringList& texts) const
{
    std::vector<std::string> utf8;
    utf8.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        utf8.push_back(text.toStdString());
    std::vector<std::optional<std::vector<double>>> out(utf8.size());
    const auto answered = m_worker->embed(utf8);
    // With a wrong count the answers cannot be matched to their texts, so all entries stay none.
    if (!answered || answered->size() != utf8.size())
        return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A vector of the wrong length loses only its own entry.
        if (int((*answered)[i].size()) == m_dimension)
            out[i] = std::vector<double>((*answered)[i].begin(), (*answered)[i].end());
    }
    return out;
}

namespace OnDeviceEmbeddings {

AIModel::Status status()
{
    if (disabled())
        return AIModel::Status::disabled;
    return HubModels::locate(HubModel::sentenceEmbedding()) ? AIModel::Status::available
                                                            : AIModel::Status::modelNotReady;
}

int dimensionOf(const ModelFiles& files)
{
    QFile file(QString::fromStdString(files.configuration));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Reads at most 1 MiB. Broken JSON, or a missing or non-numeric value, ends up as 0, which
    // callers take as no usable model.
    const double hidden = QJsonDocument::fromJson(file.read(1 << 20)).object().value(QLatin1String("hidden_size")).toDouble(0);
    return hidden >= 1 && hidden <= 4096 ? int(hidden) : 0;
}

std::shared_ptr<const SentenceModel> sentenceModel()
{
    static std::mutex lock;
    static std::shared_ptr<const SentenceModel> shared;
    // Held to the end, so two first callers at once cannot build two models.
    const std::lock_guard guard(lock);
    if (disabled())
        return nullptr;
    if (shared)
        return shared;
    const std::optional<ModelFiles> files = HubModels::locate(HubModel::sentenceEmbedding());
    // Failure is not remembered: a later call looks again and can find files that have arrived
    // since.
    if (!files || dimensionOf(*files) == 0)
        return nullptr;
    // Two threads at most: the index embeds in the background beside everything else.
    const int threads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 2u));
    shared = std::make_shared<WorkerSentenceModel>(*files, EmbeddingWorker::standardExecutable(), threads);
    return shared;
}

} // namespace OnDeviceEmbeddings

} // namespace vf
