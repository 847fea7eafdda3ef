#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "Containers/ContainerListingResult.h"

#include <QByteArrayView>
#include <QString>

#include <string>
#include <vector>

namespace vf {

// Reads one folder of a container: normally through a small shell script run inside it (one
// level, the container's own view), else through the engine's tar archive of the folder, which
// also works for containers without a shell or not running. Names and link targets are bytes
// end to end, carried in ListedEntry's text losslessly (losslessText).
namespace ContainerListing {

// The script, byte for byte: its "\n" and "\0" are two characters each, for printf.
extern const char script[];
inline constexpr int entryLimit = 100'000;
inline constexpr int previewLimit = 50'000;
// Seconds a shell listing and an archive listing stay fresh, and the archive's whole budget.
inline constexpr double freshFor = 15;
inline constexpr double archiveFreshFor = 600;
inline constexpr double archiveBudget = 120;

// Blocking. Throws ContainerAPIError: noShell for exit status 126 or 127 (also a shell without
// stat), status(code) for any other failure of the script, status(-1) without an exit status.
std::vector<ListedEntry> viaShell(const ContainerEngine& engine, const QString& id, const std::string& path);
// The script's records; stops quietly at the first one that does not fit.
std::vector<ListedEntry> parseShell(QByteArrayView output);

struct ArchiveListing {
    std::vector<ListedEntry> entries;
    CopyWriter::Contents contents;
};
// Blocking. The direct children of the folder, with the contents of small readable files; an
// archive whose first entry is no folder lists nothing. Throws ContainerAPIError or
// TarReader::Failure; a cut stream is no error.
ArchiveListing viaArchive(const ContainerEngine& engine, const QString& id, const std::string& path);

} // namespace ContainerListing

} // namespace vf
