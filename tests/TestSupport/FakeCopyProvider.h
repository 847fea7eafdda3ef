#pragma once

#include "Copies/CopyProvider.h"
#include "Platform/Error.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf::test {

// A copy provider over a local folder standing for a server: refreshing a folder of the copy
// makes an empty placeholder file for every name the "server" lists that the copy lacks. It
// records what it was asked. Used on one thread.
class FakeCopyProvider final : public CopyProvider {
public:
    explicit FakeCopyProvider(std::string root) : m_root(std::move(root)) {}

    // Names the server lists in every folder of the copy.
    std::vector<std::string> serverNames;
    // When set, previewFolder fails with this errno value.
    std::optional<int> previewFailure;

    // What reveal answers.
    bool revealAnswer = true;

    std::vector<URL> refreshed;
    std::vector<URL> revealed;
    std::vector<URL> previewed;
    std::vector<URL> invalidated;

    // How many times contains was asked.
    mutable std::atomic<int> containsCalls {0};

    bool contains(const URL& url) const override
    {
        ++containsCalls;
        const std::string path = url.lexicallyStandardized().path();
        return path == m_root || path.starts_with(m_root + "/");
    }

    bool isPlaceholder(const URL& url) const override { return m_placeholders.contains(url.path()); }

    QCoro::Task<void> refresh(URL folder) override
    {
        refreshed.push_back(folder);
        for (const std::string& name : serverNames) {
            const std::string path = folder.path() + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                m_placeholders.insert(path);
            }
        }
        co_return;
    }

    QCoro::Task<bool> reveal(URL url) override
    {
        revealed.push_back(url);
        co_return revealAnswer;
    }

    QCoro::Task<void> previewFolder(URL folder) override
    {
        previewed.push_back(folder);
        if (previewFailure)
            throw PosixError(*previewFailure);
        co_return;
    }

    QCoro::Task<void> invalidate(URL folder) override
    {
        invalidated.push_back(folder);
        co_return;
    }

private:
    std::string m_root;
    std::set<std::string> m_placeholders;
};

} // namespace vf::test
