#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vf {

// What every view mode other than the list offers its pane. The view modes implement it; until
// they exist their controllers are inert stand-ins. The view-state flags are the pane's record of
// where the controller's view is. Main thread only.
class FileCollectionController {
public:
    virtual ~FileCollectionController() = default;

    virtual void cancelRename() {}
    virtual void stopBackgroundWork() {}
    // Whether the view is laid out against the pane view's safe area instead of its edges.
    virtual bool insetsContentToSafeArea() const { return false; }
    // The mode's view, which the pane puts in place of its list; none for a stand-in.
    virtual QWidget* view() { return nullptr; }

    // The pane, to which the controller reports opens, drops, selection changes, keys and renames.
    QPointer<QObject> fileDelegate;

    bool isViewLoaded() const noexcept { return m_viewLoaded; }
    bool isInPane() const noexcept { return m_inPane; }
    bool hasParent() const noexcept { return m_hasParent; }
    void noteViewLoaded() noexcept { m_viewLoaded = true; }
    void noteInPane(bool inPane) noexcept { m_inPane = inPane; }
    void noteParent() noexcept { m_hasParent = true; }

private:
    bool m_viewLoaded = false;
    bool m_inPane = false;
    bool m_hasParent = false;
};

} // namespace vf
