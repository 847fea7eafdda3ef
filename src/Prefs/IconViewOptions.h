#pragma once

#include "Prefs/FolderIconInfo.h"

namespace vf {

class UserDefaults;

// The item options of icon view, kept under two keys of their own.
struct IconViewOptions {
    static constexpr char showsInfoKey[] = "iconShowsItemInfo";
    static constexpr char folderInfoKey[] = "iconFolderInfo";

    bool showsInfo = true;  // a line of information under each item
    FolderIconInfo folderInfo = FolderIconInfo::itemCount;

    // Only a stored Boolean counts for showsInfo, and only the exact text "size" gives size.
    static IconViewOptions read(const UserDefaults& defaults);
    // Writes both keys; posts nothing.
    void save(UserDefaults& defaults) const;

    friend bool operator==(const IconViewOptions&, const IconViewOptions&) = default;
};

} // namespace vf
