/*
 * Adds the Comments, Open With and Permissions cards and shows them for one editable item.
 * Selections may arrive before setEditor: updateInfoCards then keeps a single item in
 * m_editableItem, and setEditor shows it once the cards exist. Later selections go directly to the
 * editor.
 */
#include "Inspector/InspectorViewController.h"

#include "Copies/CopyProviders.h"
#include "Inspector/FlippedView.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorTagsCard.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace vf {

// Works once; a later call returns early, so the cards are never inserted twice.
void InspectorViewController::setEditor(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow)
{
    if (m_infoEditor)
        return;
    m_infoEditor = std::make_unique<InfoEditor>();
    m_infoEditor->alertWindow = std::move(alertWindow);
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // Below the Tags card, or below the cards made so far.
    int at = m_tags ? layout->indexOf(m_tags->card()) + 1 : layout->count() - 1;
    // The titles arrive as plain literals marked by QT_TRANSLATE_NOOP for the translation tools,
    // and are looked up here at run time.
    const auto card = [&](const char* id, const char* title, const char* comment, const char* symbol, QWidget* body) {
        const QString shown = QCoreApplication::translate("InspectorViewController", title, comment);
        auto* made = new InspectorCard(QString::fromLatin1(id), shown, QString::fromLatin1(symbol), body, nullptr,
                                       defaults, m_column);
        made->setAccessibleName(shown);
        made->hide();
        // Each insertion moves the position on by one: with the Tags card at index 3, the three
        // cards land at 4, 5 and 6.
        layout->insertWidget(at++, made);
        return made;
    };
    m_commentsCard = card("comments", QT_TRANSLATE_NOOP("InspectorViewController", "Comments"),
                          "Inspector: the item’s Spotlight comments", "text.bubble", m_infoEditor->commentsContent());
    m_openWithCard = card("openWith", QT_TRANSLATE_NOOP("InspectorViewController", "Open With"), nullptr, "app.badge",
                          m_infoEditor->openWithContent());
    m_permissionsCard = card("permissions", QT_TRANSLATE_NOOP("InspectorViewController", "Sharing & Permissions"),
                             "Inspector section: Locked and who may read and write", "lock",
                             m_infoEditor->permissionsContent());
    std::vector<FileEntry> shown;
    // The exchange empties m_editableItem as it hands the item over, so nothing stale is kept once
    // the cards exist.
    if (m_editableItem)
        shown.push_back(*std::exchange(m_editableItem, std::nullopt));
    updateInfoCards(shown);
}

void InspectorViewController::updateInfoCards(const std::vector<FileEntry>& items)
{
    // Before the cards exist only one item is worth keeping for them.
    if (!m_infoEditor) {
        // An empty or multiple selection clears the kept item, so setEditor cannot bring back one
        // that is no longer selected.
        m_editableItem = items.size() == 1 ? std::optional(items.front()) : std::nullopt;
        return;
    }
        // The size is tested first, which makes the calls to front valid.
        const bool editable = items.size() == 1 && !items.front().isVolume() && !items.front().isSymlink()
        && !ReadOnlyCopies::contains(items.front().url(), m_copies);
    if (editable)
        m_infoEditor->show(items.front());
    else
        m_infoEditor->hide();
    m_commentsCard->setVisible(editable);
    // Asked only after the editor has been given the item.
    m_openWithCard->setVisible(editable && m_infoEditor->hasOpenWith());
    m_permissionsCard->setVisible(editable);
}

} // namespace vf
