/*
 * Builds FileEntry values for the inspector tests from named fields with defaults, so that a test
 * sets just the fields it checks, and lets failures print QString texts.
 */
#pragma once

#include "Model/FileEntry.h"
#include "Support/FileTime.h"

#include <QMimeDatabase>

#include <optional>
#include <ostream>
#include <string>

// Failures print texts readably.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vf::test {

// Entries made field by field, as a pane hands them to the inspector.
struct InspectedEntry {
    std::string path;
    bool isDirectory = false;
    std::optional<std::int64_t> size {};
    std::optional<std::int64_t> allocated {};
    QString kind = QStringLiteral("Plain Text");
    QString mime = QStringLiteral("text/plain");
    bool isSymlink = false;
    FileEntry::Date modified = fileTime(1'700'000'000, 0);
    bool isPackage = false;
    std::optional<FileEntry::Date> created = fileTime(1'600'000'000, 0);

    // Whether the item is a directory, its sizes and its dates are taken from the fields, so the
    // tests can pass paths that do not exist. An empty mime leaves the type unset, and an unset
    // size is handed on as unset, not as zero.
    FileEntry make() const
    {
        const URL url = URL::fileURL(path, isDirectory);
        const std::optional<QMimeType> type =
            mime.isEmpty() ? std::nullopt : std::optional(QMimeDatabase().mimeTypeForName(mime));
        return FileEntry(url, url.lastPathComponent(), isDirectory, isPackage, false, isSymlink, false, size, modified,
                         created, std::nullopt, kind, type, std::nullopt, false, std::nullopt, true,
                         allocated);
    }
};

inline FileEntry folderEntry(const std::string& path)
{
    // Designated initializers must keep the order in which the fields are declared. Size and
    // allocated stay unset.
    return InspectedEntry {.path = path, .isDirectory = true, .kind = QStringLiteral("Folder"),
                           .mime = QStringLiteral("inode/directory")}
        .make();
}

} // namespace vf::test
