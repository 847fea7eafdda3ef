#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <string>

namespace vf {

// The little of an AppImage the update check reads: its type from the first bytes, and the
// update information its `.upd_info` ELF section names. An AppImage is never run to learn more.
namespace AppImageFile {

enum class Type {
    none,    // not an AppImage
    type1,   // an ISO 9660 image: counts as an application, its updates cannot be told
    type2,   // a squashfs image, which may carry update information
};

// From the first bytes of a file: an ELF header with "AI" and the type at byte 8.
Type type(QByteArrayView head);
// The type of the regular file at `path` (a final link followed); none when it cannot be read. Blocking.
Type typeOf(const std::string& path);

struct UpdateSection {
    enum class State {
        absent,       // no such section, or an empty one
        present,
        unreadable,   // the headers break the format or the limits
    };
    State state = State::absent;
    QByteArray text;   // up to its first NUL
};

// At most 512 section headers and a section name table of 64 KiB are read, the section itself
// only when it is at most 8 KiB; every offset must lie inside the file. Blocking.
UpdateSection updateSection(const std::string& path);

} // namespace AppImageFile
} // namespace vf
