#pragma once

#include "Copies/CopyProviders.h"

namespace vf {

class ContainerFiles;
class RemoteFiles;

// The copies of saved servers: cheap questions answered from the remote files' copy store,
// everything that lists or fetches handed to the remote files actor. Holds no state; the actor
// must outlive it.
class ServerCopyProvider final : public CopyProvider {
public:
    explicit ServerCopyProvider(RemoteFiles& files) : m_files(&files) {}

    // Every URL at or below the copy root, whether or not its server is still saved.
    bool contains(const URL& url) const override;
    bool isPlaceholder(const URL& url) const override;
    QCoro::Task<void> previewFolder(URL folder) override;
    QCoro::Task<void> refresh(URL folder) override;
    QCoro::Task<void> invalidate(URL folder) override;
    QCoro::Task<bool> reveal(URL url) override;
    QCoro::Task<void> fetch(std::vector<URL> items) override;
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit) override;
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override;
    // The error's own sentence whatever the item.
    QString message(const Error& error, const URL& item) const override;
    std::optional<QString> displayPath(const URL& url) const override;
    std::optional<QString> sourceName(const URL& url) const override;

private:
    RemoteFiles* m_files;
};

// The set the program uses: server copies, then container copies. Without `clipboardRoot` the
// clipboard's staging folder lies beside the server copies' root.
CopyProviders copyProviders(RemoteFiles& servers, ContainerFiles& containers,
                            std::optional<URL> clipboardRoot = std::nullopt);

} // namespace vf
