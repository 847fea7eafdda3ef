#pragma once

#include "Platform/URL.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace vf {

class AlertWindow;
class TagPicker;
class TagStore;
class UndoManager;

// The popup that edits the tags of a pane's selection from the keyboard: a tag picker whose list
// of suggestions shows whenever it has rows, at most eight. Closing it writes a name typed but not
// finished. It deletes itself once closed.
class TagEditorController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxRows = 8;
    static constexpr int pickerWidth = 250;

    TagEditorController(std::vector<URL> urls, UndoManager* undo, TagStore& tags,
                        std::function<std::shared_ptr<AlertWindow>()> errorWindow, QWidget* parent = nullptr);

    // Shows the popup below the rectangle, given in the view's coordinates.
    void show(const QRect& rect, QWidget* view);
    TagPicker* picker() const noexcept { return m_picker; }
    const std::vector<URL>& urls() const noexcept { return m_urls; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fit();

    std::vector<URL> m_urls;
    TagPicker* m_picker;
    bool m_committed = false;
};

} // namespace vf
