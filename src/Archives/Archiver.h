#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class ArchiveCache;
class CopyProviders;
class PipeReader;
struct ArchiveSurvey;

// Operations on archives and on what they produce: extraction beside the archive, through a
// private staging folder on the destination disk that is examined before anything appears, and
// zips made by the system's archiving tool.
namespace Archiver {

// One user message, already translated.
class Failure final : public Error {
public:
    explicit Failure(QString message) : text(std::move(message)) {}
    QString message() const override { return text; }
    QString text;
    friend bool operator==(const Failure& a, const Failure& b) { return a.text == b.text; }
};

// Shared between the thread running an operation and the main thread.
class Control {
public:
    bool isCancelled() const;
    void advance(std::int64_t count);
    std::int64_t entriesDone() const;
    // Sets the flag, ends the running archiving tool and stops the running unpack's reader;
    // harmless when repeated.
    void cancel();
    // Cancelled by cancel(): what runs the archiving tool ends it through this.
    CancelToken token() const { return m_source.token(); }
    // The reader of the running unpack; cancel() stops it.
    void setReader(std::shared_ptr<PipeReader> reader);
    // Devices, FIFOs and sockets in the archive that the extraction did not make.
    void noteSpecialFilesLeftOut(std::int64_t count);
    std::int64_t specialFilesLeftOut() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<PipeReader> m_reader;
    CancelSource m_source;
    bool m_cancelled = false;
    std::int64_t m_done = 0;
    std::int64_t m_specialsLeftOut = 0;
};

inline constexpr std::int64_t reserveCap = 1'073'741'824;
// Ten per cent of the free space, at most 1 GiB; 0 for a negative value.
std::int64_t reserve(std::int64_t free);
// Free bytes for unprivileged writers (f_frsize × f_bavail) and the block size; none on failure.
struct Space {
    std::int64_t free = 0;
    std::int64_t block = 1;
};
std::optional<Space> space(int folder);

// Fails with the "can't be changed" message when the folder is not writable.
void requireWritable(const URL& folder);
// The entry names of a folder as bytes, without following a link. Throws PosixError.
std::vector<std::string> names(const std::string& folderPath);
// Removes an entry of a folder and all below it without following links; never reports errors.
void removeEntry(int folder, const std::string& name);
void removeTree(const std::string& path);
// A link's target resolved inside the root from the link's folder components; none when it
// leaves the root (absolute, ".." above it, more than 31 hops or past the budget).
std::optional<std::vector<std::string>> resolve(const std::string& target, std::vector<std::string> from,
                                                const std::string& root, int hops, int& budget);
// Moves an item into a folder under the wanted name or the first free numbered one, never
// replacing anything. Throws PosixError or the no-free-name failure.
URL place(const std::string& item, const URL& folder, const std::string& wanted);
// The URL itself when nothing is there, else the first free numbered name beside it (a file keeps
// its extension after the number).
URL uniqueURL(const URL& url);
// The name of the folder made for an archive of several items.
std::string baseName(const std::string& archiveName);

// Unpacks the archive beside itself into `folder`: examined, then placed under a free name.
// Returns the placed item. Throws Failure, Cancelled or PosixError; leaves nothing behind.
URL extract(const URL& archive, const ArchiveSurvey& inspection, const URL& folder, Control& control);
// Makes a zip of the items in the first item's folder under a free name: one item's zip is named
// after it and holds it; several go at the top level of "Archive.zip". Throws Failure, Cancelled
// or PosixError; a failed or stopped run leaves nothing behind. Nothing is made in a copy.
URL compress(const std::vector<URL>& items, const CopyProviders& copies, const ArchiveCache& archives, Control& control);
// The message of a failed archiving tool from its last diagnostic lines; none when none says anything.
std::optional<QString> reason(const std::vector<QString>& diagnostics);

// Unpacks the archive's contents to exactly the target path, which must not exist yet (an archive
// opened as a folder). Examined first like extract; throws like it.
void extractContents(const URL& archive, const ArchiveSurvey& inspection, const URL& target, Control& control);
// What the archive holds, for the space rule; all zero when it cannot be told.
ArchiveSurvey inspect(const URL& archive);

} // namespace Archiver

} // namespace vf
