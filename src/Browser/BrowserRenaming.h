#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/FileNode.h"
#include "Browser/ListingUpdate.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace vf {

class NameField;
class PaneOutline;

// The state of an inline rename in a pane's list: the row being edited, its name field, and a
// listing that arrived during the edit and is applied after it. Main thread only.
class BrowserRenaming {
public:
    // The arguments with which the pane applies a listing, kept for later.
    struct HeldListing {
        ListingUpdate listing;
        bool preservingState = false;
        bool fromTop = false;
        std::optional<BrowserOrdering::Snapshot> sortedBy;
        std::int64_t generation = 0;
        bool complete = false;
        bool progressive = false;
    };

    void begin(std::shared_ptr<FileNode> node, const std::shared_ptr<NameField>& field, QObject* delegate, bool inWindow);
    bool isEditing() const;
    // The edited node and the typed name, trimmed; none when nothing was edited.
    std::optional<std::pair<std::shared_ptr<FileNode>, QString>> end(NameField& field);
    // Puts the file system name back into the field and gives the node that was edited.
    std::shared_ptr<FileNode> cancel();
    // The rows without the one being edited.
    std::set<int> except(std::set<int> rows, const PaneOutline& outline) const;

    // The text an editor of the name starts with: a name that only escapes show (bytes that are
    // not UTF-8, controls, invisible characters) in its shown form, any other as it is.
    static QString editedText(const std::string& name);
    // The name typed over editedText(original): escapes become bytes again only when the
    // original was edited in its shown form; otherwise the text is the name, backslashes and all.
    static std::string typedName(const QString& text, const std::string& original);

    // Keeps a listing that arrived during the edit: a later batch of the read whose listing is
    // kept joins it; anything else replaces it.
    void hold(HeldListing listing);
    // Applying a listing outside an edit drops the kept one.
    void dropHeldListing() { m_held.reset(); }
    // The kept listing when it came from this read generation; the kept one is dropped in any case.
    std::optional<HeldListing> takeHeldListing(std::int64_t generation);

    const std::shared_ptr<FileNode>& node() const noexcept { return m_node; }
    std::shared_ptr<NameField> field() const { return m_field.lock(); }
    const std::optional<HeldListing>& held() const noexcept { return m_held; }

private:
    std::shared_ptr<FileNode> m_node;
    std::weak_ptr<NameField> m_field;
    std::optional<HeldListing> m_held;
};

} // namespace vf
