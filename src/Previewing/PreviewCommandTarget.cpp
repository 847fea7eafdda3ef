/*
 * Freezes the session's root, selection and revision into a target, and later decides whether an
 * action on it still makes sense. isActive() compares the snapshot with the session in memory, and
 * matches() adds the checks on disk. permits() and path() look only at the snapshot and the copy
 * providers, so they say nothing about whether the target is still current.
 */
#include "Previewing/PreviewCommandTarget.h"

#include "Copies/CopyProviders.h"
#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Previewing/PreviewSession.h"
#include "Previews/ArchiveLister.h"

namespace vf {

std::shared_ptr<const PreviewCommandTarget> PreviewCommandTarget::make(const PreviewSession& session)
{
    if (session.isClosed() || !session.root())
        return nullptr;
    auto target = std::make_shared<PreviewCommandTarget>(*session.root());
    target->generation = session.revision();
    target->owner = &session;
    target->item = session.selected();
    // With nothing selected the root is the subject. A selected archive member has no entry, so
    // `entry` stays empty and nothing is pinned.
    if (!target->item)
        target->entry = target->root;
    else if (const FileEntry* file = target->item->entry())
        target->entry = *file;
    if (target->entry) {
        try {
            target->chosen = std::make_shared<const ChosenFile>(target->entry->url(), true);
        } catch (const Error&) {
            // Gone or swapped already: the target stays, but never matches.
        }
    }
    target->rootIdentity = session.rootIdentity();
    return target;
}

bool PreviewCommandTarget::isActive(const PreviewSession& session) const
{
    // Items compare by pointer, so a new item object for the same file no longer counts as the
    // selection. A destroyed session leaves `owner` null, which fails the first test.
    return owner.data() == &session && !session.isClosed() && session.revision() == generation
        && session.selected() == item && session.root() && session.root()->url() == root.url();
}

bool PreviewCommandTarget::matches(const PreviewSession& session) const
{
    if (!isActive(session) || !rootIdentity)
        return false;
    const std::optional<FileIdentity> now = FileIdentity::read(root.url().path());
    if (!now || *now != *rootIdentity)
        return false;
    // An archive member has no path of its own, so the unchanged root identity is enough; "/" has
    // no parent folder to check.
    if (!entry || entry->url().path() == "/")
        return true;
    if (!chosen)
        return false;
    try {
        // The callback accepts whatever it is given, so the answer rests on withParent() itself; a
        // throw means no match.
        return chosen->withParent([](int, const std::string&, const struct statx&) { return true; });
    } catch (...) {
        return false;
    }
}

bool PreviewCommandTarget::permits(PreviewAction action, const CopyProviders& copies) const
{
    const bool inCopy = entry && copies.contains(entry->url());
    switch (action) {
    case PreviewAction::open:
        // Inside a copy, a link is refused unless it counts as a folder. Copy below is stricter
        // and refuses every link there.
        if (entry)
            return !(inCopy && entry->isSymlink() && !entry->isFolder());
        return item && !item->isFolder();
    case PreviewAction::showInVellFiles:
        return entry.has_value();
    case PreviewAction::copy:
        if (entry)
            return !(inCopy && entry->isSymlink());
        return item != nullptr;
    case PreviewAction::copyPath:
        return path(copies).has_value();
    }
    return false;
}

std::optional<std::string> PreviewCommandTarget::path(const CopyProviders& copies) const
{
    if (entry)
        return copies.clipboardPath(entry->url());
    const PreviewItem::Member* member = item ? item->member() : nullptr;
    if (!member)
        return std::nullopt;
    std::optional<std::string> archive = copies.clipboardPath(root.url());
    if (!archive)
        return std::nullopt;
    // For archive "/tmp/a.zip" and member {"docs", "x.txt"} this gives "/tmp/a.zip!/docs/x.txt".
    std::string joined = *archive + "!/";
    for (std::size_t i = 0; i < member->path.size(); ++i) {
        if (i > 0)
            joined += '/';
        joined += member->path[i].toStdString();
    }
    return joined;
}

} // namespace vf
