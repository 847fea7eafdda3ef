/*
 * Builds the inputs that reader tests feed in, either by running external programs or by
 * assembling bytes directly. Metadata samples are layered: the entry helpers make values,
 * tiffBlock lays them out through writeDirectory and patches the pointers between directories, and
 * jpegWithExif wraps the block in a JPEG segment. Offsets inside a TIFF block count from its first
 * byte, so the block is built in its own array before it is embedded. pdfWithPages likewise
 * records object positions while it appends, then writes them as the cross-reference table.
 */
#include "Samples.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vf::test {

bool haveTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Returns false without a test failure when the program cannot start or runs past 60 seconds, and
// leaves `output` alone; a crash or non-zero exit code also records a failure with the merged
// output.
bool runTool(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << text.toStdString();
        return false;
    }
    return true;
}

QByteArray readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The assertions leave this function, not the calling test, which carries on after the failure is
// recorded.
void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

namespace {

void put16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void set32(QByteArray& out, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Writes a directory at the end of `out`; returns where each entry's value field is, so pointer
// entries can be patched.
std::vector<qsizetype> writeDirectory(QByteArray& out, const std::vector<TiffEntry>& entries)
{
    std::vector<qsizetype> valueFields;
    const qsizetype start = out.size();
    put16(out, std::uint16_t(entries.size()));
    // Long values follow the 2-byte count, 12 bytes per entry and the 4-byte next pointer: one
    // entry in a directory at 8 puts them at 8 + 2 + 12 + 4 = 26.
    const qsizetype dataStart = start + 2 + qsizetype(entries.size()) * 12 + 4;
    QByteArray data;
    for (const TiffEntry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        valueFields.push_back(out.size());
        // "S" with its NUL is 2 bytes and stays in the field; three rationals are 24 bytes, so the
        // field holds their offset instead.
        if (e.value.size() <= 4) {
            QByteArray inline4 = e.value;
            inline4.resize(4, '\0');
            out.append(inline4);
        } else {
            put32(out, std::uint32_t(dataStart + data.size()));
            data.append(e.value);
            // Keeps the next value, and a directory appended later, at an even offset.
            if (data.size() % 2)
                data.append('\0');
        }
    }
    put32(out, 0);   // no next directory
    out.append(data);
    return valueFields;
}

} // namespace

TiffEntry asciiEntry(std::uint16_t tag, const QByteArray& text)
{
    QByteArray value = text;
    value.append('\0');
    return {tag, 2, std::uint32_t(value.size()), value};
}

TiffEntry shortEntry(std::uint16_t tag, std::vector<std::uint16_t> values)
{
    QByteArray value;
    for (const std::uint16_t v : values)
        put16(value, v);
    return {tag, 3, std::uint32_t(values.size()), value};
}

TiffEntry rationalEntry(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values)
{
    QByteArray value;
    for (const auto& [num, den] : values) {
        put32(value, num);
        put32(value, den);
    }
    return {tag, 5, std::uint32_t(values.size()), value};
}

QByteArray tiffBlock(const std::vector<TiffEntry>& ifd0, const std::vector<TiffEntry>& exif,
                     const std::vector<TiffEntry>& gps)
{
    QByteArray out("II*\0\x08\0\0\0", 8);
    std::vector<TiffEntry> first = ifd0;
    if (!exif.empty())
        first.push_back({0x8769, 4, 1, QByteArray(4, '\0')});
    if (!gps.empty())
        first.push_back({0x8825, 4, 1, QByteArray(4, '\0')});
    const std::vector<qsizetype> fields = writeDirectory(out, first);
    // The pointer entries were appended after ifd0's own, EXIF first, so with no EXIF entries the
    // GPS pointer takes this index.
    std::size_t pointer = ifd0.size();
    if (!exif.empty()) {
        // The directory will start at the present end of `out`, so the pointer must be patched
        // before writeDirectory grows it.
        set32(out, fields[pointer++], std::uint32_t(out.size()));
        writeDirectory(out, exif);
    }
    if (!gps.empty()) {
        set32(out, fields[pointer], std::uint32_t(out.size()));
        writeDirectory(out, gps);
    }
    return out;
}

QByteArray jpegWithExif(const QByteArray& jpeg, const QByteArray& tiff)
{
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own 2 bytes and the 6 of the Exif signature, but not the
    // marker. It is 16 bits, so `tiff` can have at most 65,527 bytes.
    const int length = int(tiff.size()) + 8;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(QByteArray("Exif\0\0", 6)).append(tiff);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray pdfWithPages(const QStringList& pages, const QByteArray& title)
{
    QByteArray out("%PDF-1.4\n");
    std::vector<qsizetype> offsets;
    // Numbers follow call order, and the references below are fixed numbers: 1 catalog, 2 page
    // tree, 3 font, 4 information, then 5 + 2i for a page and 6 + 2i for its content. Adding or
    // moving a call shifts them.
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(5 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    object(title.isEmpty() ? QByteArray("<< >>") : "<< /Title (" + title + ") >>");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + QByteArray::number(6 + 2 * i) + " 0 R >>");
        QByteArray content;
        int y = 700;
        for (const QString& line : pages[i].split(u'\n')) {
            content += "BT /F1 18 Tf 72 " + QByteArray::number(y) + " Td (" + line.toLatin1() + ") Tj ET\n";
            y -= 30;
        }
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    const qsizetype xref = out.size();
    // Entry 0 heads the free list, so the table has one entry more than there are objects. Each
    // entry must be exactly 20 bytes, which the padding and the space before the newline ensure.
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1)
        + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace vf::test
