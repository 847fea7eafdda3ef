#pragma once

#include "Platform/URL.h"

#include <Qt>

#include <optional>

class QWidget;

namespace vf {

// The preview panel for several items, one per program: a window that previews the items its
// data source gives, one at a time, and hands arrow keys to its delegate before using them
// itself. Qt has no such system panel; the preview widgets implement it. Main thread only.
class QuickLookPanel {
public:
    class DataSource {
    public:
        virtual int numberOfPreviewItems() = 0;
        // None outside 0..<count.
        virtual std::optional<URL> previewItem(int index) = 0;

    protected:
        ~DataSource() = default;
    };

    // A key pressed in the panel, before the panel uses it.
    struct Key {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        // The panel's focus is in a text view (a text preview), which keeps its keys.
        bool textHasFocus = false;
    };

    class Delegate {
    public:
        // True when the key was used.
        virtual bool handle(const Key& key) = 0;

    protected:
        ~Delegate() = default;
    };

    virtual ~QuickLookPanel() = default;

    // Both hold weakly in spirit: whoever sets them clears them before it goes.
    virtual void setDataSource(DataSource* source) = 0;
    virtual void setDelegate(Delegate* delegate) = 0;
    virtual DataSource* dataSource() const = 0;

    // The window to bring forward (the program's window functions do that).
    virtual QWidget* window() = 0;
    virtual bool isVisible() const = 0;
    virtual void orderOut() = 0;
    // Asks the data source again; the current item stays when it still exists.
    virtual void reloadData() = 0;
    // Shows the current item afresh (its file changed).
    virtual void refreshCurrentPreviewItem() = 0;
    virtual int currentPreviewItemIndex() const = 0;
    virtual std::optional<URL> currentPreviewItem() const = 0;
};

} // namespace vf
