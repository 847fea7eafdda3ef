#pragma once

#include "NativeReaders/NativeReadError.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vf {

inline void PrintTo(const NativeReadError& error, std::ostream* out)
{
    *out << "NativeReadError(domain " << int(error.domain) << ", code " << error.code << ", "
         << error.description.toStdString() << ")";
}

} // namespace vf

namespace vf::test {

// Whether a program is on the PATH, and running one (false when it fails or is missing).
bool haveTool(const QString& program);
bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr);

QByteArray readFile(const std::string& path);
void writeFile(const std::string& path, const QByteArray& bytes);

// Encoded pictures made by Qt.
QByteArray encoded(const QImage& image, const char* format);
QImage filled(int width, int height, QColor colour);

// One TIFF directory entry: tag, type, count and the value bytes in little-endian order.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    QByteArray value;
};

// Entry helpers (little-endian).
TiffEntry asciiEntry(std::uint16_t tag, const QByteArray& text);   // adds the NUL
TiffEntry shortEntry(std::uint16_t tag, std::vector<std::uint16_t> values);
TiffEntry rationalEntry(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values);

// A little-endian TIFF block with IFD0, an EXIF directory and a GPS directory (each only when it
// has entries).
QByteArray tiffBlock(const std::vector<TiffEntry>& ifd0, const std::vector<TiffEntry>& exif,
                     const std::vector<TiffEntry>& gps);
// A JPEG with the block in an APP1 "Exif" segment right after its start marker.
QByteArray jpegWithExif(const QByteArray& jpeg, const QByteArray& tiff);

// A PDF with one US-Letter page per text (Helvetica), and the title when not empty.
QByteArray pdfWithPages(const QStringList& pages, const QByteArray& title = {});

} // namespace vf::test
