#pragma once

#include "AI/AIModel.h"
#include "AI/Embedder.h"
#include "Models/EmbeddingWorker.h"
#include "Models/HubModels.h"

#include <memory>
#include <optional>
#include <string>

namespace vf {

// Sentence vectors from the downloaded sentence-embedding model, computed by the confined model
// worker. Its revision tells the model's commits apart; its dimension is the model's own.
class WorkerSentenceModel final : public SentenceModel {
public:
    explicit WorkerSentenceModel(ModelFiles files, std::string executable = EmbeddingWorker::standardExecutable(),
                                 int threads = 1);
    int revision() const override { return m_revision; }
    int dimension() const override { return m_dimension; }
    std::optional<std::vector<double>> vector(const QString& text) const override;
    // Several texts in one request; none for each text the worker could not answer.
    std::vector<std::optional<std::vector<double>>> vectors(const QStringList& texts) const;

    EmbeddingWorker& worker() const noexcept { return *m_worker; }

private:
    int m_revision;
    int m_dimension;
    std::unique_ptr<EmbeddingWorker> m_worker;
};

// The embedding side of the on-device model: whether it can be used and the shared model.
namespace OnDeviceEmbeddings {

// `disabled` when VELLFILES_AI_DISABLED is "1", `modelNotReady` until the model's files are on
// disk, `available` once they are.
AIModel::Status status();
// The process-wide model, made on first use once the files are there; none otherwise.
std::shared_ptr<const SentenceModel> sentenceModel();
// The length of the model's vectors, read from its configuration; 0 when it cannot be read.
int dimensionOf(const ModelFiles& files);

} // namespace OnDeviceEmbeddings

} // namespace vf
