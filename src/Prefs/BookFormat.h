#pragma once

#include <QSet>
#include <QString>

namespace vf {
class URL;
}

namespace vf::BookFormat {

// Lower-case extensions of comic archives: cbz, cbr, cb7, cbt.
const QSet<QString>& comics();
// Lower-case extensions of e-books: epub, mobi, azw, azw3, djvu, djv, fb2.
const QSet<QString>& books();
// Lower-case extensions of the pictures inside them.
const QSet<QString>& images();
// A comic archive or an EPUB book (a picture file has no cover in this sense).
bool hasCover(const URL& url);

} // namespace vf::BookFormat
