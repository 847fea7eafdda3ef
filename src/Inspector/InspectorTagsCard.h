#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vf {

class AlertWindow;
class CopyProviders;
class InspectorCard;
class TagField;
class TagPicker;
class TagStore;
class UndoManager;
class UserDefaults;

// The inspector's Tags card: a tag field with suggestions that follows the shown items and
// writes their tags through the store. Main thread.
class InspectorTagsCard final {
public:
    static constexpr int suggestionRows = 6;

    // The window's undo manager, and the window on which a failed change is shown.
    using Undo = std::function<UndoManager*()>;
    using ErrorWindow = std::function<std::shared_ptr<AlertWindow>()>;

    // The card's widgets are children of `parent`; the store and defaults must outlive them.
    InspectorTagsCard(TagStore& tags, UserDefaults& defaults, Undo undo, ErrorWindow errorWindow, QWidget* parent);
    ~InspectorTagsCard();

    InspectorCard* card() const noexcept { return m_card; }
    TagPicker* picker() const noexcept { return m_picker; }
    TagField* field() const;

    // Whether every item can carry tags: none is a volume, lies in a read-only copy or cannot be tagged.
    static bool canTag(const std::vector<FileEntry>& items, const CopyProviders& copies);

    // Follows the shown items. Text typed for other items is written to those first, so leaving
    // a selection never loses a tag.
    void update(const std::vector<FileEntry>& items, bool sameItems, const CopyProviders& copies);
    // The tags of `changed` were changed elsewhere; the field shows them again when any is shown.
    void tagsChanged(const std::vector<URL>& changed, const std::vector<URL>& shown);

private:
    Undo m_undo;
    ErrorWindow m_errorWindow;
    TagPicker* m_picker;
    InspectorCard* m_card;
};

} // namespace vf
