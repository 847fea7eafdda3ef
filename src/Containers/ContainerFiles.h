#pragma once

#include "ContainerEngine/ContainerAPIError.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vf {

// Stand-in for the local copy trees of containers' files: no copy can be opened, so its copy
// store holds none and there is nothing to list or fetch.
class ContainerFiles {
public:
    explicit ContainerFiles(std::shared_ptr<const ContainerCopyStore> copies = nullptr)
        : m_copies(copies ? std::move(copies) : std::make_shared<ContainerCopyStore>())
    {
    }
    virtual ~ContainerFiles() = default;

    // The copy store; immutable, readable from any thread.
    const std::shared_ptr<const ContainerCopyStore>& copies() const noexcept { return m_copies; }

    // The local folder at the top of the container's copy tree.
    virtual QCoro::Task<URL> open(QString container, QString engine)
    {
        static_cast<void>(container);
        static_cast<void>(engine);
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
        co_return URL();
    }
    virtual QCoro::Task<void> previewFolder(URL folder)
    {
        static_cast<void>(folder);
        co_return;
    }
    virtual QCoro::Task<void> refresh(URL folder)
    {
        static_cast<void>(folder);
        co_return;
    }
    virtual QCoro::Task<void> invalidate(URL folder)
    {
        static_cast<void>(folder);
        co_return;
    }
    virtual QCoro::Task<bool> reveal(URL url)
    {
        static_cast<void>(url);
        co_return false;
    }
    virtual QCoro::Task<void> fetch(std::vector<URL> items)
    {
        static_cast<void>(items);
        co_return;
    }
    virtual QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit)
    {
        static_cast<void>(items);
        static_cast<void>(limit);
        co_return;
    }
    virtual QCoro::Task<void> prepareForCopying(std::vector<URL> items)
    {
        static_cast<void>(items);
        co_return;
    }

    // The sentence for a failure reading from the container, naming it or its engine.
    static QString message(const Error& error, const ContainerCopyStore::Source& source);

private:
    std::shared_ptr<const ContainerCopyStore> m_copies;
};

} // namespace vf
