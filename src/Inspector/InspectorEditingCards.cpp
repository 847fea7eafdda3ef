/*
 * Shows the comments, Open With and permissions cards for a single editable item, all three
 * drawing on the contents of one InfoEditor. update() may come before make(): it then just keeps
 * the item, and make() builds the cards and replays that item through update(). From then on
 * update() sets the editor first and the visibility of the cards after it.
 */
#include "Inspector/InspectorEditingCards.h"

#include "Copies/CopyProviders.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InspectorCard.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace vf {

InspectorEditingCards::InspectorEditingCards() = default;

// Defined here because the header only declares InfoEditor, and the unique_ptr needs the complete
// type to delete it.
InspectorEditingCards::~InspectorEditingCards() = default;

void InspectorEditingCards::make(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow,
                                 QVBoxLayout& column, int at, QWidget* parent, const CopyProviders& copies)
{
    if (m_editor)
        return;
    m_editor = std::make_unique<InfoEditor>();
    m_editor->alertWindow = std::move(alertWindow);
    // Each call moves `at` on by one, so a start at 3 puts the cards at 3, 4 and 5. They stay
    // hidden until update() has decided.
    const auto card = [&](const char* id, const char* title, const char* comment, const char* symbol, QWidget* body) {
        const QString shown = QCoreApplication::translate("InspectorViewController", title, comment);
        auto* made = new InspectorCard(QString::fromLatin1(id), shown, QString::fromLatin1(symbol), body, nullptr,
                                       defaults, parent);
        made->setAccessibleName(shown);
        made->hide();
        column.insertWidget(at++, made);
        return made;
    };
    // The lambda translates a variable, which the translation tools cannot read; the marker around
    // the literal lets them find the text.
    m_commentsCard = card("comments", QT_TRANSLATE_NOOP("InspectorViewController", "Comments"),
                          "Inspector: the item’s Spotlight comments", "text.bubble", m_editor->commentsContent());
    m_openWithCard = card("openWith", QT_TRANSLATE_NOOP("InspectorViewController", "Open With"), nullptr, "app.badge",
                          m_editor->openWithContent());
    m_permissionsCard = card("permissions", QT_TRANSLATE_NOOP("InspectorViewController", "Sharing & Permissions"),
                             "Inspector section: Locked and who may read and write", "lock",
                             m_editor->permissionsContent());
    std::vector<FileEntry> shown;
    // Takes the kept item out, as it is not needed once the editor exists. With none kept,
    // update() gets an empty list and hides the cards.
    if (m_editableItem)
        shown.push_back(*std::exchange(m_editableItem, std::nullopt));
    update(shown, copies);
}

void InspectorEditingCards::update(const std::vector<FileEntry>& items, const CopyProviders& copies)
{
    // Before the cards exist only one item is worth keeping for them.
    if (!m_editor) {
        // Several items, or none, also drop the one kept before, so make() cannot show a stale
        // item.
        m_editableItem = items.size() == 1 ? std::optional(items.front()) : std::nullopt;
        return;
    }
    const bool editable = items.size() == 1 && !items.front().isVolume() && !items.front().isSymlink()
        && !ReadOnlyCopies::contains(items.front().url(), copies);
    if (editable)
        m_editor->show(items.front());
    else
        m_editor->hide();
    m_commentsCard->setVisible(editable);
    // Asked after show(), when the editor has been given this item.
    m_openWithCard->setVisible(editable && m_editor->hasOpenWith());
    m_permissionsCard->setVisible(editable);
}

} // namespace vf
