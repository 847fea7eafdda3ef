#pragma once

#include "Platform/Cancel.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// An open model of the Hugging Face hub and the files of it the program reads.
struct HubModel {
    QString repository;            // "owner/name"
    std::vector<QString> files;    // configuration, vocabulary, weights, in that order
    std::int64_t approximateBytes = 0;

    // The English sentence-embedding model the content index runs.
    static const HubModel& sentenceEmbedding();
};

// The files of one model on disk and the revision they are of.
struct ModelFiles {
    std::string configuration;
    std::string vocabulary;
    std::string weights;
    std::string commit;   // the hub's commit of the files, or empty for a folder the user chose

    // A positive number that differs between commits (and between chosen folders' weights).
    int revision() const;
};

// Where models are looked for and put. Nothing here downloads unless asked to.
namespace HubModels {

// The hub's address: HF_ENDPOINT, else the public hub.
QString endpoint();
// The hub's own cache: HF_HUB_CACHE, else HF_HOME/hub, else the user's cache folder's
// huggingface/hub.
std::string hubCache();
// Where the program keeps the models it downloads: the user's data folder's "Models".
std::string modelsFolder();

// The model's files: those the program downloaded, else an existing hub cache's, else those of
// the folder the user chose; none when they are not all there.
std::optional<ModelFiles> locate(const HubModel& model, const std::string& folder = modelsFolder());
// Remembers a folder the user chose that holds the model's files by their names (a copy made by
// hand or by another program); the user's message when it does not hold them.
std::optional<QString> choose(const HubModel& model, const std::string& chosen, const std::string& folder = modelsFolder());
// The chosen folder's files, when one was chosen and still holds them.
std::optional<ModelFiles> chosen(const HubModel& model, const std::string& folder = modelsFolder());
// The bytes the files take on disk.
std::int64_t bytesOf(const ModelFiles& files);
// Those downloaded into `folder` (by download()), of the commit it last completed.
std::optional<ModelFiles> downloaded(const HubModel& model, const std::string& folder = modelsFolder());
// Those of a hub cache folder laid out as the hub's own client lays it out.
std::optional<ModelFiles> inHubCache(const HubModel& model, const std::string& cache = hubCache());
// The files of a folder holding the model's three files by their names; none otherwise.
std::optional<ModelFiles> inFolder(const HubModel& model, const std::string& folder);

struct Progress {
    std::int64_t completed = 0;
    std::int64_t total = 0;
    QString file;
};

// Downloads the model's files of the hub's current commit into modelsFolder(), resuming what an
// earlier download left, each file checked against the hash the hub gives for it. Blocks; an
// error is the user's message. Throws nothing; a cancellation leaves the partial files to resume.
std::expected<ModelFiles, QString> download(const HubModel& model, const std::function<void(const Progress&)>& progress,
                                            const CancelToken& token = {}, const std::string& folder = modelsFolder());

// The hashes the hub names its files by: SHA-256 of a large file, the Git blob hash of a small one.
QString sha256OfFile(const std::string& path);
QString gitBlobHashOfFile(const std::string& path);

} // namespace HubModels

} // namespace vf
