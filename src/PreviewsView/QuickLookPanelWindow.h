#pragma once

#include "Platform/QuickLookPanel.h"
#include "PreviewsView/PreviewWindow.h"

#include <QPointer>

namespace vf {

// The program's panel for previewing several items: a tool window that shows the current item of
// its data source. Arrow keys go to its delegate first; those it leaves step through the items,
// whatever the shown item's view would do with them. Space or Escape orders it out. Main thread only.
class QuickLookPanelWindow final : public PreviewWindow, public QuickLookPanel {
    Q_OBJECT
public:
    QuickLookPanelWindow(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                         RichPreview::Makers makers = {});
    ~QuickLookPanelWindow() override;

    void setDataSource(DataSource* source) override;
    void setDelegate(Delegate* delegate) override;
    DataSource* dataSource() const override { return m_source; }
    QWidget* window() override { return this; }
    bool isVisible() const override { return QWidget::isVisible(); }
    void orderOut() override;
    void reloadData() override;
    void refreshCurrentPreviewItem() override;
    int currentPreviewItemIndex() const override { return m_index; }
    std::optional<URL> currentPreviewItem() const override { return m_current; }

protected:
    void showEvent(QShowEvent* event) override;
    bool windowKey(const QKeyEvent& event) override;

private:
    // Shows the item at `index` of the data source (clamped), or nothing.
    void showItem(int index, bool force);

    DataSource* m_source = nullptr;
    Delegate* m_delegate = nullptr;
    int m_index = 0;
    std::optional<URL> m_current;
    QPointer<QWidget> m_openedOver;   // the window in front when it opened
};

} // namespace vf
