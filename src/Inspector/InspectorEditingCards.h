#pragma once

#include "Model/FileEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace vf {

class AlertWindow;
class CopyProviders;
class InfoEditor;
class InspectorCard;
class UserDefaults;

// The inspector's Comments, Open With and Sharing & Permissions cards of one item, over one
// editor. They are made late; the item shown before is kept for them. Main thread.
class InspectorEditingCards final {
public:
    InspectorEditingCards();
    // Saves a comment being typed while its fields still exist.
    ~InspectorEditingCards();

    InfoEditor* editor() const noexcept { return m_editor.get(); }
    InspectorCard* commentsCard() const noexcept { return m_commentsCard; }
    InspectorCard* openWithCard() const noexcept { return m_openWithCard; }
    InspectorCard* permissionsCard() const noexcept { return m_permissionsCard; }

    // Makes the cards at `at` of `column`, the layout of `parent`, keeping their collapsed state
    // in `defaults`; their confirmations are shown on the window `alertWindow` gives. Only the
    // first call makes them; they show the item kept so far with `copies`.
    void make(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow, QVBoxLayout& column,
              int at, QWidget* parent, const CopyProviders& copies);
    // Follows the shown items: the cards are up for one item that can be edited where it lies.
    void update(const std::vector<FileEntry>& items, const CopyProviders& copies);

private:
    std::unique_ptr<InfoEditor> m_editor;
    std::optional<FileEntry> m_editableItem;
    InspectorCard* m_commentsCard = nullptr;
    InspectorCard* m_openWithCard = nullptr;
    InspectorCard* m_permissionsCard = nullptr;
};

} // namespace vf
