#pragma once

#include "Model/DirectoryLoader.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vf::test {

// The batches a streamed read delivered, with an optional hook run as each one arrives. The
// receiver may run on the loader's thread: while the stream runs, only arrived() is read.
struct BatchLog {
    std::vector<DirectoryLoader::Batch> batches;
    std::function<void(const DirectoryLoader::Batch&)> onBatch;

    void add(DirectoryLoader::Batch batch)
    {
        batches.push_back(std::move(batch));
        m_arrived.store(batches.size(), std::memory_order_release);
    }
    // How many batches arrived; what they hold may be read once the count says so and no more
    // can come.
    std::size_t arrived() const { return m_arrived.load(std::memory_order_acquire); }

    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> result;
        for (const auto& batch : batches)
            result.push_back(batch.entries.size());
        return result;
    }

private:
    std::atomic<std::size_t> m_arrived {0};
};

inline QCoro::Task<void> recordBatch(std::shared_ptr<BatchLog> log, DirectoryLoader::Batch batch)
{
    if (log->onBatch)
        log->onBatch(batch);
    log->add(std::move(batch));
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
