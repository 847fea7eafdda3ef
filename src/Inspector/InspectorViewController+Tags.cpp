/*
 * Puts the Tags card into the inspector's column and keeps it informed. setTags creates it once
 * and subscribes to the store; after that updateTags passes on selections and tagsChanged passes
 * on changes made elsewhere. Without a card both do nothing.
 */
#include "Inspector/InspectorViewController.h"

#include "Copies/CopyProviders.h"
#include "Inspector/FlippedView.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorTagsCard.h"
#include "Platform/NotificationCenter.h"
#include "Tags/TagStore.h"

#include <QVBoxLayout>

namespace vf {

void InspectorViewController::setTags(TagStore& tags, UserDefaults& defaults, std::function<UndoManager*()> undoManager,
                                      std::function<std::shared_ptr<AlertWindow>()> errorWindow)
{
    if (m_tags)
        return;
    m_tags = std::make_unique<InspectorTagsCard>(tags, defaults, std::move(undoManager), std::move(errorWindow),
                                                 m_column);
    // Below the cards made before it, above the column's closing stretch.
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // With 4 entries in the layout the card goes in at index 3, and the closing entry moves to 4.
    layout->insertWidget(layout->count() - 1, m_tags->card());
    tags.notifications().observe(
        QLatin1String(TagStore::tagsChanged), this,
        [this](const Notification& notification) { tagsChanged(notification); }, &tags);
    // An update with no items leaves the card hidden until a selection arrives.
    updateTags({}, false);
}

void InspectorViewController::observeIcons(NotificationCenter& center)
{
    m_box->observeIcons(center);
}

void InspectorViewController::updateTags(const std::vector<FileEntry>& items, bool sameItems)
{
    if (!m_tags)
        return;
    m_tags->update(items, sameItems, m_copies);
}

void InspectorViewController::tagsChanged(const Notification& notification)
{
    // A notification whose list is absent or of another type fails the conversion below and is
    // dropped.
    const QVariant urls = notification.userInfo.value(QStringLiteral("urls"));
    if (!m_tags || !urls.canConvert<TagStore::URLList>())
        return;
    m_tags->tagsChanged(urls.value<TagStore::URLList>(), m_shownURLs);
}

} // namespace vf
