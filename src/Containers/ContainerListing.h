#pragma once

#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/ContainerEngine.h"
#include "Containers/ContainerListingResult.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/URL.h"

#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <string>
#include <vector>

namespace vf {

class NotificationCenter;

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

inline constexpr char copyProblem[] = "VellFilesContainerCopyProblem";
inline constexpr char filesFetched[] = "VellFilesContainerFilesFetched";

// Blocking. Throws ContainerAPIError: noShell for exit status 126 or 127 (also a shell without
// stat), status(code) for any other failure of the script, status(-1) without an exit status.
std::vector<ListedEntry> viaShell(const ContainerEngine& engine, const QString& id, const std::string& path);
// The script's records, or those of its older form that printed a header line per entry; stops
// quietly at the first one that does not fit.
std::vector<ListedEntry> parseShell(QByteArrayView output);

struct ArchiveListing {
    std::vector<ListedEntry> entries;
    CopyWriter::Contents contents;
};
// Blocking. The direct children of the folder, with the contents of small readable files; an
// archive whose first entry is no folder lists nothing. Throws ContainerAPIError or
// TarReader::Failure; a cut stream is no error.
ArchiveListing viaArchive(const ContainerEngine& engine, const QString& id, const std::string& path);

// Whether a failed shell listing is worth the archive: not for a gone container or folder, nor
// for an engine that cannot be reached (the archive would fail alike).
bool archiveMayHelp(const ContainerAPIError& error);
// The shell listing, or the archive listing when the shell one failed for a reason other than
// a gone container or folder, an unreachable engine or a failure outside the engine client.
QCoro::Task<ContainerListingResult> loadListing(ContainerSource source, std::string path);
// The shell listing only; more than 50,000 entries are refused (FileError readTooLarge).
QCoro::Task<ContainerListingResult> loadPreviewListing(ContainerSource source, std::string path);

// The sentence for a failure reading a folder of the container.
QString message(const std::exception& error, const ContainerSource& source);
// The sentence for a failure reading the engine's list of containers.
QString engineMessage(const std::exception& error, const ContainerEngine& engine);

// Post on the calling (main) thread: a folder or an engine folder could not be listed; files
// now hold their contents (user info "urls", as the panes read it).
void report(NotificationCenter& center, const std::exception& error, const URL& folder, const ContainerSource& source,
            const QString& copyRoot);
void reportEngine(NotificationCenter& center, const std::exception& error, const URL& folder,
                  const ContainerEngine& engine, const QString& copyRoot);
void announce(NotificationCenter& center, const std::vector<URL>& urls);

} // namespace ContainerListing

} // namespace vf
