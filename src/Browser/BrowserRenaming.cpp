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

// The editor works on the shown form, escapes and all, so that the name goes back byte for byte.
QString fromBytes(const std::string& bytes)
{
    return displayString(bytes);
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
    field->setText(fromBytes(name));
    field->setDelegate(delegate);
    if (inWindow)
        field->makeFirstResponder();
    if (!field->hasActiveEditor())
        return;
    if (m_node->entry.isFolder()) {
        field->select(0, int(fromBytes(name).size()));
        return;
    }
    const std::string extension = BrowserRename::extension(name);
    const std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    field->select(0, int(fromBytes(base).size()));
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
    auto node = std::move(m_node);
    m_node.reset();
    m_field.reset();
    stopEditing(field);
    return std::make_pair(std::move(node), name);
}

std::shared_ptr<FileNode> BrowserRenaming::cancel()
{
    auto node = std::move(m_node);
    m_node.reset();
    const auto field = m_field.lock();
    m_field.reset();
    if (field && node) {
        field->setText(fromBytes(node->entry.name()));
        field->abortEditing();
        stopEditing(*field);
    }
    return node;
}

std::set<int> BrowserRenaming::except(std::set<int> rows, const PaneOutline& outline) const
{
    if (!isEditing())
        return rows;
    if (const auto row = outline.row(*m_node))
        rows.erase(*row);
    return rows;
}

void BrowserRenaming::hold(HeldListing listing)
{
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
