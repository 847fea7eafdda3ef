#pragma once

#include "Model/Listing.h"

#include <qcoro/qcorotask.h>

#include <dirent.h>

namespace vf::test {

// The folder's entries as the disk has them, read at once: a listing function for sessions over
// real fixtures.
inline QCoro::Task<Listing> listFolder(URL folder)
{
    Listing listing {folder, {}};
    const std::string path = folder.path();
    if (DIR* stream = opendir(path.c_str())) {
        while (const dirent* item = readdir(stream)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..")
                if (std::optional<FileEntry> entry = FileEntry::fromURL(folder.appendingPathComponent(name)))
                    listing.entries.push_back(std::move(*entry));
        }
        closedir(stream);
    }
    co_return listing;
}

} // namespace vf::test
