#pragma once

#include "Copies/CopyProvider.h"

namespace vf {

// A copy provider that hands everything which lists, fetches or reveals to the object owning its
// copy tree (`Files`: an actor with the same operations). Holds no state; `files` must outlive it.
template<class Files>
class ForwardingCopyProvider : public CopyProvider {
public:
    explicit ForwardingCopyProvider(Files& files) : m_files(&files) {}

    QCoro::Task<void> previewFolder(URL folder) override { co_await m_files->previewFolder(std::move(folder)); }
    QCoro::Task<void> refresh(URL folder) override { co_await m_files->refresh(std::move(folder)); }
    QCoro::Task<void> invalidate(URL folder) override { co_await m_files->invalidate(std::move(folder)); }
    QCoro::Task<bool> reveal(URL url) override { co_return co_await m_files->reveal(std::move(url)); }
    QCoro::Task<void> fetch(std::vector<URL> items) override { co_await m_files->fetch(std::move(items)); }
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit) override
    {
        co_await m_files->fetchSelection(std::move(items), limit);
    }
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override
    {
        co_await m_files->prepareForCopying(std::move(items));
    }

protected:
    Files& files() const noexcept { return *m_files; }

private:
    Files* m_files;
};

} // namespace vf
