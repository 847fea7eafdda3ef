#pragma once

#include "Platform/QuickLookPanel.h"
#include "PreviewsView/PreviewWindow.h"

#include <QPointer>

class QLabel;
class QListWidget;

namespace vf {

// The program's panel for previewing several items: a tool window that shows the current item of
// its data source beside the list of all of them, with "1 of 6" below. The arrow keys step
// through the items, whatever the shown item's view would do with them, and leave the selection
// they came from as it is; with a single item they go to its delegate first. A click on the list
// shows that item. Space or Escape orders it out. Main thread only.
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

    // The items' names, shown while there are several.
    QListWidget* itemList() const noexcept { return m_list; }
    // "2 of 6", shown while there are several.
    QLabel* counter() const noexcept { return m_counter; }

protected:
    void showEvent(QShowEvent* event) override;
    bool windowKey(const QKeyEvent& event) override;

private:
    // Shows the item at `index` of the data source (clamped), or nothing.
    void showItem(int index, bool force);

    // The list's rows and the counter for the source's items now.
    void showItems();

    QListWidget* m_list;
    QLabel* m_counter;
    DataSource* m_source = nullptr;
    Delegate* m_delegate = nullptr;
    int m_index = 0;
    std::optional<URL> m_current;
    QPointer<QWidget> m_openedOver;   // the window in front when it opened
};

} // namespace vf
