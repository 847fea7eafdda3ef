// Makes the PDFs and pictures the extraction tests read: real files written by Qt's PDF writer
// and image encoders. Usage: make-documents <kind> <count> <output>.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstring>
#include <cstdlib>

namespace {

const char* const kScannedLine = "Scanned invoice number 4711";

// Draws the fixed line in black on white, inset by one text height from the left and top. The fill
// is needed because a new QImage holds uninitialised pixels.
QImage textPicture(int width, int height, int pixelSize)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(pixelSize, pixelSize, width - 2 * pixelSize, 3 * pixelSize), Qt::AlignLeft,
                     QString::fromLatin1(kScannedLine));
    return picture;
}

// Text pages first, then pages that are only a picture of text.
bool writePDF(const char* path, int textPages, int scannedPages)
{
    QPdfWriter writer(QString::fromLocal8Bit(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit equals one point, so the coordinates and the font size of 14
    // below are in points.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("  The Quarterly Report  "));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    // Drawn once and reused on every scanned page. Scaled from 1400 pixels to 500 points wide, it
    // becomes about 71 points high and its 56 pixel letters 20 points.
    const QImage scan = textPicture(1400, 200, 56);
    for (int page = 0; page < textPages + scannedPages; ++page) {
        // The writer already starts on a first page, so calling newPage there would leave a blank
        // one in front.
        if (page > 0)
            writer.newPage();
        if (page < textPages)
            painter.drawText(QPointF(72, 100), QStringLiteral("Page %1 of the report.").arg(page + 1));
        else
            painter.drawImage(QRectF(40, 60, 500, 500.0 * scan.height() / scan.width()), scan);
    }
    return painter.end();
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, since that is when the platform plugin
    // is chosen. No display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 4)
        return 2;
    const char* kind = argv[1];
    // The number means pages for the PDF kinds and width in pixels for the PNG kinds. "pdf-mixed"
    // puts one text page before the scanned ones.
    const int count = std::atoi(argv[2]);
    const char* out = argv[3];
    if (std::strcmp(kind, "pdf-text") == 0)
        return writePDF(out, count, 0) ? 0 : 1;
    if (std::strcmp(kind, "pdf-scanned") == 0)
        return writePDF(out, 0, count) ? 0 : 1;
    if (std::strcmp(kind, "pdf-mixed") == 0)
        return writePDF(out, 1, count) ? 0 : 1;
    // A count of 1000 gives a picture of 1000 by 200 with letters 40 pixels high.
    if (std::strcmp(kind, "png-text") == 0)
        return textPicture(count, count / 5, count / 25).save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
    if (std::strcmp(kind, "png-blank") == 0) {
        // One bit per pixel keeps a huge picture small to make.
        QImage blank(count, count, QImage::Format_Mono);
        blank.fill(1);
        return blank.save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
    }
    // Exit status 2 means wrong arguments, while 1 means the file could not be written.
    return 2;
}
