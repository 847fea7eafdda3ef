#pragma once

#include "Models/HubModels.h"

#include <QString>

#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace vf::test {

// The real sentence-embedding model for tests: the machine's hub cache when it has it, else
// downloaded once per build tree into its model cache (the test programs of one run share it,
// the first to come downloading while the others wait on its lock). An error means the hub could
// not be reached (or the cache not written): the test skips with it.
inline std::expected<ModelFiles, QString> sentenceModelFiles(const std::string& cache = VF_TEST_MODEL_CACHE)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const HubModel& model = HubModel::sentenceEmbedding();
    if (auto files = HubModels::inHubCache(model))
        return *files;
    if (auto files = HubModels::downloaded(model, cache))
        return *files;
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);
    const int held = ::open((cache + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (held < 0)
        return std::unexpected(QStringLiteral("the test model cache %1 cannot be written").arg(QString::fromStdString(cache)));
    ::flock(held, LOCK_EX);
    auto files = HubModels::downloaded(model, cache);
    std::expected<ModelFiles, QString> result = files ? std::expected<ModelFiles, QString>(*files)
                                                      : HubModels::download(model, {}, {}, cache);
    ::close(held);
    return result;
}

} // namespace vf::test
