/*
 * Shows and edits the tags of the selected items in one card. The constructor wraps a picker in a
 * hidden card. From then on update follows the selection: it decides whether the card shows,
 * finishes an open edit and points the field at the new URLs, while tagsChanged rereads the field
 * after a change made elsewhere. Both leave an edit of the shown items alone.
 */
#include "Inspector/InspectorTagsCard.h"

#include "Copies/CopyProviders.h"
#include "Inspector/InspectorCard.h"
#include "Platform/UndoManager.h"
#include "Tags/TagStore.h"
#include "Views/TagField.h"
#include "Views/TagPicker.h"

#include <QCoreApplication>
#include <QSizePolicy>

#include <algorithm>

namespace vf {

namespace {

QString tagsTitle()
{
    return QCoreApplication::translate("InspectorViewController", "Tags", "Inspector section: Finder tags");
}

} // namespace

// The card takes the picker as its body, so m_picker has to be initialised before m_card; the
// order of the members in the class keeps it so.
InspectorTagsCard::InspectorTagsCard(TagStore& tags, UserDefaults& defaults, Undo undo, ErrorWindow errorWindow,
                                     QWidget* parent)
    : m_undo(std::move(undo))
    , m_errorWindow(std::move(errorWindow))
    , m_picker(new TagPicker(true, suggestionRows, tags, parent))
    , m_card(new InspectorCard(QStringLiteral("tags"), tagsTitle(), QStringLiteral("tag"), m_picker, nullptr,
                               defaults, parent))
{
    // The field wraps its tokens to the column's width rather than widening the column.
    QSizePolicy policy = field()->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    field()->setSizePolicy(policy);
    m_card->setAccessibleName(tagsTitle());
    m_card->hide();
}

InspectorTagsCard::~InspectorTagsCard() = default;

TagField* InspectorTagsCard::field() const
{
    return m_picker->field();
}

// An empty list passes this test, as all_of does for no elements, which is why update checks for
// emptiness itself.
bool InspectorTagsCard::canTag(const std::vector<FileEntry>& items, const CopyProviders& copies)
{
    return std::ranges::all_of(items, [&copies](const FileEntry& item) {
        return !item.isVolume() && !ReadOnlyCopies::contains(item.url(), copies) && TagStore::canTag(item, copies);
    });
}

void InspectorTagsCard::update(const std::vector<FileEntry>& items, bool sameItems, const CopyProviders& copies)
{
    const bool hidden = items.empty() || !canTag(items, copies);
    TagField* tagField = field();
    // The commit has to come before the field's urls and undo are replaced below, while both still
    // belong to the edited items.
    if (tagField->isEditing() && (!sameItems || hidden)) {
        // What was typed belongs to the items the field was editing.
        tagField->commit(true);
        tagField->clearFocus();
    }
    m_card->setVisible(!hidden);
    tagField->undo = m_undo ? m_undo() : nullptr;
    tagField->errorWindow = m_errorWindow;
    // For unchanged items the urls stay as they are, and a reload during an edit would put stored
    // tags in place of the typed text.
    if (sameItems) {
        if (!tagField->isEditing())
            tagField->reload();
        return;
    }
    std::vector<URL> urls;
    urls.reserve(items.size());
    for (const FileEntry& item : items)
        urls.push_back(item.url());
    tagField->urls = std::move(urls);
    tagField->reload();
}

void InspectorTagsCard::tagsChanged(const std::vector<URL>& changed, const std::vector<URL>& shown)
{
    TagField* tagField = field();
    if (tagField->isEditing())
        return;
    // The store names files by their standardized paths.
    const bool anyShown = std::ranges::any_of(changed, [&shown](const URL& url) {
        // Both sides go through the same key, so two spellings of one file's path can still match.
        const std::string key = TagStore::key(url);
        return std::ranges::any_of(shown, [&key](const URL& one) { return TagStore::key(one) == key; });
    });
    if (anyShown)
        tagField->reload();
}

} // namespace vf
