/*
 * Runs an inline rename on one name field: begin() opens the field with the name selected, and
 * end() or cancel() closes it and hands the node back. The node is owned during the edit but the
 * field is held weakly, so a field that goes away simply ends isEditing(). Text passes through
 * editedText() on the way in and typedName() on the way back, which must agree on whether the name
 * was escaped. Separately, hold() keeps one listing that arrives during the edit until
 * takeHeldListing() or a drop.
 */
#include "Browser/BrowserRenaming.h"

#include "Browser/BrowserRename.h"
#include "Browser/NameField.h"
#include "Browser/PaneOutline.h"
#include "Platform/URL.h"

namespace vf {

namespace {

void stopEditing(NameField& field)
{
    field.setEditable(false);
    field.setSelectable(false);
    field.setDrawsBackground(false);
}

// A name that needs escapes is edited in its shown form, so that it goes back byte for byte; any
// other is edited as plain text, where typing "\x41" gives those four characters.
QString textOf(const std::string& bytes, bool escaped)
{
    return escaped ? displayString(bytes) : QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

void BrowserRenaming::begin(std::shared_ptr<FileNode> node, const std::shared_ptr<NameField>& field, QObject* delegate,
                            bool inWindow)
{
    m_node = std::move(node);
    m_field = field;
    if (!field || !m_node)
        return;
    field->setEditable(true);
    field->setSelectable(true);
    field->setDrawsBackground(true);
    const std::string& name = m_node->entry.name();
    const bool escaped = needsEscapes(name);
    field->setText(textOf(name, escaped));
    field->setDelegate(delegate);
    if (inWindow)
        field->makeFirstResponder();
    // Selection needs a live editor; without one the field is left editable and isEditing() stays
    // false.
    if (!field->hasActiveEditor())
        return;
    // A folder's whole name is selected, as a dot in it doesn't set off an extension.
    if (m_node->entry.isFolder()) {
        field->select(0, int(textOf(name, escaped).size()));
        return;
    }
    const std::string extension = BrowserRename::extension(name);
    // Only the part before the extension is selected: "photo.jpg" gives 9 - 3 - 1 = 5 bytes,
    // "photo". The selection length is then measured on the shown text, since escapes and
    // multibyte characters make it differ from the byte count.
    const std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    field->select(0, int(textOf(base, escaped).size()));
}

bool BrowserRenaming::isEditing() const
{
    const auto field = m_field.lock();
    return m_node && field && field->hasActiveEditor();
}

std::optional<std::pair<std::shared_ptr<FileNode>, QString>> BrowserRenaming::end(NameField& field)
{
    if (!m_node)
        return std::nullopt;
    const QString name = field.text().trimmed();
    // The state is cleared before the field is touched, so a nested end() during stopEditing()
    // finds no node and the rename is reported once.
    auto node = std::move(m_node);
    m_node.reset();
    m_field.reset();
    stopEditing(field);
    return std::make_pair(std::move(node), name);
}

std::shared_ptr<FileNode> BrowserRenaming::cancel()
{
    // The node is taken out first, so if aborting the editor leads to end(), that call returns
    // none and nothing is renamed.
    auto node = std::move(m_node);
    m_node.reset();
    const auto field = m_field.lock();
    m_field.reset();
    if (field && node) {
        field->setText(editedText(node->entry.name()));
        field->abortEditing();
        stopEditing(*field);
    }
    return node;
}

std::set<int> BrowserRenaming::except(std::set<int> rows, const PaneOutline& outline) const
{
    // isEditing() also guarantees that m_node is set for the dereference below.
    if (!isEditing())
        return rows;
    if (const auto row = outline.row(*m_node))
        rows.erase(*row);
    return rows;
}

QString BrowserRenaming::editedText(const std::string& name)
{
    return textOf(name, needsEscapes(name));
}

std::string BrowserRenaming::typedName(const QString& text, const std::string& original)
{
    // The original name decides, not the typed text: it tells which form the editor started with,
    // so a typed backslash in a plain name remains a backslash.
    return needsEscapes(original) ? bytesOfShown(text) : bytesOf(text);
}

void BrowserRenaming::hold(HeldListing listing)
{
    // Only a batch of the same generation is merged. The first listing's other settings, such as
    // fromTop and sortedBy, are kept, while complete follows the latest batch.
    if (m_held && m_held->generation == listing.generation && listing.listing.isBatch) {
        // What the batch adds goes into the kept listing, which is applied the way it came.
        m_held->listing.add(std::move(listing.listing));
        m_held->complete = listing.complete;
        return;
    }
    m_held = std::move(listing);
}

std::optional<BrowserRenaming::HeldListing> BrowserRenaming::takeHeldListing(std::int64_t generation)
{
    auto held = std::move(m_held);
    m_held.reset();
    if (held && held->generation == generation)
        return held;
    return std::nullopt;
}

} // namespace vf
