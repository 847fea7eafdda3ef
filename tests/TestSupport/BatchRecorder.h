#pragma once

#include "Model/DirectoryLoader.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {

// The batches a streamed read delivered, with an optional hook run as each one arrives.
struct BatchLog {
    std::vector<DirectoryLoader::Batch> batches;
    std::function<void(const DirectoryLoader::Batch&)> onBatch;

    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> result;
        for (const auto& batch : batches)
            result.push_back(batch.entries.size());
        return result;
    }
};

inline QCoro::Task<void> recordBatch(std::shared_ptr<BatchLog> log, DirectoryLoader::Batch batch)
{
    if (log->onBatch)
        log->onBatch(batch);
    log->batches.push_back(std::move(batch));
    co_return;
}

inline DirectoryLoader::Receive recorder(std::shared_ptr<BatchLog> log)
{
    return [log](DirectoryLoader::Batch batch) { return recordBatch(log, std::move(batch)); };
}

// Makes `count` empty files named "f<number>" in an existing folder.
inline void makeFiles(const std::string& folder, std::size_t count, std::size_t firstNumber = 0)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(firstNumber + i);
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    ::close(descriptor);
}

} // namespace vf::test
