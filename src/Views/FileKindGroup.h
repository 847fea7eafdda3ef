#pragma once

#include "Model/ContentType.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace vf {

// The coarse kind of a file by which the disk usage colours its tiles and groups its legend.
enum class FileKindGroup { folders = 0, images, video, audio, code, archives, documents, apps, other };

namespace FileKindGroups {

inline constexpr std::array<FileKindGroup, 9> allCases {
    FileKindGroup::folders, FileKindGroup::images,    FileKindGroup::video, FileKindGroup::audio,
    FileKindGroup::code,    FileKindGroup::archives,  FileKindGroup::documents, FileKindGroup::apps,
    FileKindGroup::other,
};

std::optional<FileKindGroup> fromRawValue(int raw);
// Only type conformance: no file is read, so a map can classify every tile while drawing.
FileKindGroup of(bool isFolder, ContentType type);
QString title(FileKindGroup group);
QColor color(FileKindGroup group);

} // namespace FileKindGroups

} // namespace vf
