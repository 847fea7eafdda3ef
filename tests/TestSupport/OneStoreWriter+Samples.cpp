/*
 * Builds whole sections from the plain value types of the page layer, with no store bytes of its
 * own. Small helpers wrap texts into list items, single-content elements and tables; the section
 * builders gather these into page shapes and pass each to addPage, which writes the objects and
 * file entries into the section. A shape is complete before that call, since later changes to it
 * would not reach the section. Pictures are drawn and encoded in memory, so no image files are
 * needed.
 */
#include "TestSupport/OneStoreWriter+Samples.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace vf::test {

namespace {

// The first scalar of a list format is dropped; the rest is the bullet, or U+FFFD and a numbering.
const QString bullet = QStringLiteral("\u0001\u00B7");
const QString lowerRoman = QStringLiteral("\u0003\uFFFD\u0002.");

PageElement listed(const QString& text, const QString& format)
{
    PageElement element = PageElement::text(text);
    element.listFormat = format;
    return element;
}

// Takes the variant by value, so a text, picture, table or file converts on the call and is then
// moved in as the only content.
PageElement holding(PageContent content)
{
    return PageElement {{std::move(content)}};
}

PageTable table(const std::vector<std::vector<QString>>& texts)
{
    PageTable made;
    for (const std::vector<QString>& row : texts) {
        PageRow cells;
        for (const QString& text : row)
            cells.push_back(PageCell {PageElement::text(text)});
        made.rows.push_back(std::move(cells));
    }
    return made;
}

} // namespace

// The hue wraps at 360, so 381 gives the same colour as 21; it must not be negative. The picture
// is encoded as PNG into the returned bytes.
QByteArray samplePicture(int width, int height, int hue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue % 360, 150, 220));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence -5 against
    // 4: at 240 pixels wide the frame runs from column 4 to 235, leaving four pixels free on both
    // sides.
    painter.drawRect(image.rect().adjusted(4, 4, -5, -5));
    // Painting has to be finished before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

SectionShape sampleSection()
{
    // Six runs with ends at 7, 11, 16, 22 and 30 in the run index; the link is the last and has no
    // end there.
    PageText formatted {{PageRun {QStringLiteral("Plain, ")}, PageRun {QStringLiteral("bold"), true},
                         PageRun {QStringLiteral(" and ")}, PageRun {QStringLiteral("italic"), false, true},
                         PageRun {QStringLiteral(" with a ")},
                         PageRun {.text = QStringLiteral("link"), .hyperlink = true,
                                  .url = QStringLiteral("https://example.org/?a=1&b=2")}}};
    PageElement packing = listed(QStringLiteral("Packing"), bullet);
    // The children are set before the outline below copies `packing`, or they would be missing
    // from the page.
    packing.children = {listed(QStringLiteral("Passport"), bullet), listed(QStringLiteral("Charger"), bullet)};
    // 4 by 2 half-inches is 2 by 1 inches, so 240 × 120 pixels come to 120 per inch both ways.
    PagePicture picture {4, 2, QStringLiteral("Map"), QStringLiteral("map.png"),
                         PageData {samplePicture(240, 120, 200)}};
    PageFile notes {QStringLiteral("notes.txt"), QStringLiteral("C:\\Trips\\notes.txt"),
                    PageData {QByteArray(sampleNotesSize, 'n')}};
    PageShape trip;
    trip.title = {PageElement::text(QStringLiteral("Trip plan"))};
    trip.blocks = {PageOutline {{packing, listed(QStringLiteral("Book the train"), lowerRoman),
                                 listed(QStringLiteral("Pack the bags"), lowerRoman), PageElement {{formatted}},
                                 holding(table({{QStringLiteral("Day"), QStringLiteral("Place")},
                                                {QStringLiteral("Monday"), QStringLiteral("Lyon")}})),
                                 holding(picture), holding(notes)}}};

    SectionShape section;
    addPage(section, 0, QStringLiteral("Trip plan"), trip, 1);
    PageShape details;
    details.title = {PageElement::text(QStringLiteral("Details"))};
    details.blocks = {PageOutline {{PageElement::text(QStringLiteral("The second page."))}}};
    addPage(section, 1, QStringLiteral("Details"), details, 2);
    PageShape untitled;
    untitled.blocks = {PageOutline {{PageElement::text(QStringLiteral("A page without a title."))}}};
    // Only the metadata carries the three spaces; the shape has no title, so no title node is
    // written.
    addPage(section, 2, QStringLiteral("   "), untitled, 1);
    // The content is as sound as that of "Details". The flag only shortens the metadata's property
    // set when the file is written.
    addPage(section, 3, QStringLiteral("Damaged"), details, 1).truncatedMetadata = true;
    return section;
}

SectionShape heavySection(int pages, int elements, int runs, int pictures)
{
    SectionShape section;
    for (int p = 0; p < pages; ++p) {
        PageOutline outline;
        // The counts must not be negative: the cast would turn -1 into a huge size and reserve()
        // would throw.
        outline.elements.reserve(std::size_t(elements));
        for (int e = 0; e < elements; ++e) {
            PageText text;
            // Bold falls on runs 1, 4, 7 and italic on 2, 7, 12, so run 7 has both. Each element
            // adds runs + 2 objects: its styles, the rich text and itself.
            for (int r = 0; r < runs; ++r)
                text.runs.push_back(PageRun {QStringLiteral("word%1.%2 ").arg(e).arg(r), r % 3 == 1, r % 5 == 2});
            outline.elements.push_back(PageElement {{std::move(text)}});
        }
        PageShape page;
        page.title = {PageElement::text(QStringLiteral("Page %1").arg(p))};
        page.blocks = {std::move(outline)};
        for (int i = 0; i < pictures; ++i) {
            // The picture is filled in place through a reference into `blocks`, which the next
            // round's emplace_back may invalidate.
            PagePicture& picture = std::get<PagePicture>(page.blocks.emplace_back(std::in_place_type<PagePicture>));
            picture.width = 4;
            picture.height = 2.5;
            picture.data = PageData {samplePicture(320, 200, p * 37 + i * 11)};
        }
        addPage(section, std::uint64_t(p), QStringLiteral("Page %1").arg(p), page, 1);
    }
    return section;
}

} // namespace vf::test
