#pragma once

#include "Copies/CopyProvider.h"

namespace vf {

class ContainerFiles;

// The copies of containers' files: questions answered from the container files' copy store,
// listing and fetching handed to the container files. Holds no state; the container files must
// outlive it.
class ContainerCopyProvider final : public CopyProvider {
public:
    explicit ContainerCopyProvider(ContainerFiles& files) : m_files(&files) {}

    bool contains(const URL& url) const override;
    bool isPlaceholder(const URL& url) const override;
    QCoro::Task<void> previewFolder(URL folder) override;
    QCoro::Task<void> refresh(URL folder) override;
    QCoro::Task<void> invalidate(URL folder) override;
    QCoro::Task<bool> reveal(URL url) override;
    QCoro::Task<void> fetch(std::vector<URL> items) override;
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit) override;
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override;
    // Names the container or its engine; the error's own words outside every container's copy.
    QString message(const Error& error, const URL& item) const override;
    // The container's name, ":" and the path inside it.
    std::optional<QString> displayPath(const URL& url) const override;
    std::optional<QString> sourceName(const URL& url) const override;
    // The container's name for its top folder, the path inside it below.
    std::optional<std::string> clipboardPath(const URL& url) const override;

private:
    ContainerFiles* m_files;
};

} // namespace vf
