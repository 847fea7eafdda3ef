#pragma once

#include "OneNote/OneNotePageContent.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace vf {

// One OneNote page as one self-contained HTML document within a byte limit, built once in one pass
// as UTF-8, and the pictures it shows: the image "pictures/N" is entry N. Only what passes the
// picture test is shown as an image; the rest are chips with their labels.
class OneNotePageMarkup {
public:
    using RasterTest = std::function<bool(const OneNoteData&)>;

    static constexpr std::int64_t byteLimit = 524'288;

    // `isRaster` is asked at most once per distinct range, only while a picture could still be shown.
    OneNotePageMarkup(const OneNotePageContent& content, int pictureLimit, std::int64_t limit,
                      const RasterTest& isRaster);
    OneNotePageMarkup(const OneNotePageContent& content, int pictureLimit, const RasterTest& isRaster);

    const QByteArray& html() const noexcept { return m_html; }
    const std::vector<OneNoteData>& pictures() const noexcept { return m_pictures; }
    bool isTruncated() const noexcept { return m_isTruncated; }

    // The numeral of counter `n` in `style`, without the full stop.
    static QString numeral(OneNoteNumbering style, std::int64_t n);

private:
    class Writer;

    QByteArray m_html;
    std::vector<OneNoteData> m_pictures;
    bool m_isTruncated = false;
    std::unordered_set<OneNoteData> m_refused;
    int m_pictureLimit = 0;
    std::int64_t m_limit = byteLimit;
};

} // namespace vf
