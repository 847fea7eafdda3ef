#pragma once

#include "Files/FileIdentity.h"
#include "Model/FileEntry.h"
#include "Previewing/PreviewAction.h"
#include "Previewing/PreviewItem.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vf {

class ChosenFile;
class CopyProviders;
class PreviewSession;

// A snapshot of what the panel's actions would act on, taken from the session: a click that
// arrives after the selection, the root or the session moved on does nothing instead of acting
// on the wrong item. Never changes once made. Main thread only.
class PreviewCommandTarget {
public:
    // None while the session is closed or has no root. Pins the entry's parent (blocking, a few
    // short calls).
    static std::shared_ptr<const PreviewCommandTarget> make(const PreviewSession& session);

    // The session's revision when the target was made.
    std::int64_t generation = 0;
    FileEntry root;
    // Absent when nothing is selected: the root itself is then the subject.
    std::shared_ptr<PreviewItem> item;
    // What the actions apply to: the root, the selected file's entry, absent for an archive member.
    std::optional<FileEntry> entry;
    QPointer<const PreviewSession> owner;
    // The entry pinned against path swaps; absent without an entry or when pinning failed.
    std::shared_ptr<const ChosenFile> chosen;
    std::optional<FileIdentity> rootIdentity;

    // Still the session's current root and selection, under the same revision.
    bool isActive(const PreviewSession& session) const;
    // Active, the root is still the same item on disk and the chosen item is still where it was
    // chosen. Reads the file system: asked only while an action is carried out.
    bool matches(const PreviewSession& session) const;
    // Whether the action applies; callers test isActive first.
    bool permits(PreviewAction action, const CopyProviders& copies) const;
    // The bytes Copy Path puts on the clipboard, or none.
    std::optional<std::string> path(const CopyProviders& copies) const;

    explicit PreviewCommandTarget(FileEntry root) : root(std::move(root)) {}
};

} // namespace vf
