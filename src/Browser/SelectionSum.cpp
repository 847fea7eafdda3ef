#include "Browser/SelectionSum.h"

#include "Support/Saturating.h"

namespace vf {

void SelectionSum::add(const FileEntry& entry, const FolderSize& folderSize)
{
    ++count;
    if (entry.isDirectory())
        ++folders;
    // Once a size is unknown the rest is counted only.
    if (!size)
        return;
    const auto own = entry.isDirectory() ? (folderSize ? folderSize(entry) : std::nullopt) : entry.size();
    size = own ? std::optional(saturatingAdd(*size, *own)) : std::nullopt;
}

SelectionSum SelectionSum::of(const Visit& visit, const FolderSize& folderSize)
{
    SelectionSum sum;
    if (visit)
        visit([&](const FileEntry& entry) { sum.add(entry, folderSize); });
    return sum;
}

} // namespace vf
