#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace vf {

struct ArchiveRecord;

// The cover picture of an e-book or a comic archive, read through the archive worker: an EPUB's
// cover item named by its package document, a comic's first picture in reading order.
namespace BookCover {

// The encoded picture; none when the book has no readable cover. Blocks (run it on an own
// thread); throws only Cancelled.
std::optional<QByteArray> read(const std::string& path, const CancelToken& token = {});

// The member holding an EPUB's package document, from its container.xml.
std::optional<QStringList> packagePath(const QByteArray& container);
// The cover member a package document at `package` names: the item marked as the cover image,
// else the image item the metadata names as cover.
std::optional<QStringList> coverPath(const QByteArray& package, const QStringList& packagePath);
// The first picture of a comic in reading order (numbers compared as numbers).
std::optional<QStringList> firstPicture(const std::vector<ArchiveRecord>& records);

} // namespace BookCover

} // namespace vf
