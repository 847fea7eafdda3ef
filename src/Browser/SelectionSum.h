#pragma once

#include "Model/FileEntry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vf {

// How many entries are selected and their total size, as the status line shows them.
struct SelectionSum {
    // The known size of a folder, without starting a measurement; none while unknown.
    using FolderSize = std::function<std::optional<std::int64_t>(const FileEntry&)>;
    // Hands each selected entry to the function, in place.
    using Visit = std::function<void(const std::function<void(const FileEntry&)>&)>;

    std::int64_t count = 0;
    std::optional<std::int64_t> size = 0;   // none when any size is unknown
    std::int64_t folders = 0;                // directories, whose sizes come from elsewhere

    // Counts the entry and adds its size: a directory's is its measured size, never its entry's.
    void add(const FileEntry& entry, const FolderSize& folderSize);
    // The sum of what `visit` hands over.
    static SelectionSum of(const Visit& visit, const FolderSize& folderSize);

    friend bool operator==(const SelectionSum&, const SelectionSum&) = default;
};

// Where selected items lie as to the Trash, as the rules of Move to Trash, Put Back and Delete
// read it.
struct SelectionTrash {
    std::int64_t count = 0;
    std::int64_t directlyInTrash = 0;   // right inside a trash folder (Trash::contains)
    std::int64_t inTrash = 0;           // anywhere inside a Trash (Trash::isInTrash)
    std::int64_t trashOrInTrash = 0;    // those, and trash folders themselves (Trash::isTrash)

    bool allDirectlyInTrash() const { return count > 0 && directlyInTrash == count; }
    bool allInTrash() const { return count > 0 && inTrash == count; }
    bool noneInTrash() const { return trashOrInTrash == 0; }

    // Counts the item. The Trash's answers depend on an item's folder, not its name, except for
    // names a trash folder can have: items of one folder share the answers asked for the first of
    // them, so a million selected items cost a million name comparisons, not a million lookups.
    void add(const URL& url);
    void add(const FileEntry& entry);
    // The facts of the items `visit` hands over.
    static SelectionTrash of(const SelectionSum::Visit& visit);

    friend bool operator==(const SelectionTrash& a, const SelectionTrash& b)
    {
        return a.count == b.count && a.directlyInTrash == b.directlyInTrash && a.inTrash == b.inTrash
            && a.trashOrInTrash == b.trashOrInTrash;
    }

private:
    struct Answers {
        bool contains = false;
        bool inTrash = false;
        bool isTrash = false;
    };
    void tally(const Answers& answers);
    void add(std::string_view folder, std::string_view name, const std::function<URL()>& url);
    std::string m_folder;   // of the answers kept
    std::optional<Answers> m_shared;
};

} // namespace vf
