#pragma once

#include "PreviewWeb/EPUBBook.h"

#include <QImage>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;
class URL;

// The cover pictures of EPUB books and comic archives for the thumbnails: an EPUB's cover as the
// book names it, a comic's first picture in name order. Members come from the archive worker and
// are decoded in the program within the picture limits.
namespace BookFormat {

// No member larger than this is read for a cover.
inline constexpr std::int64_t coverLimit = 8'388'608;

// The cover with its longer side at most `pixels` (clamped to 32…2,048). Blocking; run it off the
// main thread. Throws PreviewError::unsupported for a file without a cover, PosixError (ESTALE for
// a file changed since it was chosen), ArchiveReadError and Cancelled.
QImage cover(std::shared_ptr<const FileReadSource> source, int pixels, const CancelToken& token = {},
             const EPUBBook::Archive& archive = EPUBBook::Archive::worker());
// The same for the file at `url`, chosen here.
QImage cover(const URL& url, int pixels, const CancelToken& token = {},
             const EPUBBook::Archive& archive = EPUBBook::Archive::worker());

// A comic's cover member: the picture first in natural name order by its whole path, of 1 byte to
// coverLimit, hidden members and resource forks left out; none without one.
std::optional<QStringList> comicCover(const std::vector<ArchiveRecord>& records);

} // namespace BookFormat

} // namespace vf
