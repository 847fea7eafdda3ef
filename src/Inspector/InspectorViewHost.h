#pragma once

#include "Inspector/InspectorInformationSection.h"
#include "Inspector/InspectorPreviewBox.h"

namespace vf {

class InspectorViewController;

// The inspector as its collaborators see it: each is given only its narrow host interface, which
// this object answers over the inspector's controller. Made before the collaborators and gone
// after them. Main thread only.
class InspectorViewHost final : public InspectorPreviewBoxHost, public InspectorInformationHost {
public:
    explicit InspectorViewHost(InspectorViewController& inspector) noexcept : m_inspector(inspector) {}

    const std::vector<URL>& shownURLs() const override;
    bool isPlaceholder(const FileEntry& entry) const override;
    std::optional<QIcon> iconFor(const FileEntry& entry) const override;
    QWidget* makePreview(const FileEntry& item, std::function<void()> fallback) override;
    void showFolder(const URL& folder, const URL& item) override;

private:
    InspectorViewController& m_inspector;
};

} // namespace vf
