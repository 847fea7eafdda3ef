/*
 * Turns the copier's reports into progress counts, tables of identities and an answer for each
 * report. Every report enters through handle(), which sends errors to failed() and finished
 * destinations to landed(), then notes the source at a start, counts progress and lets the control
 * pause or stop the run. A destination folder's descriptor is kept from the finish of its
 * recurseDir report until its recurseDirCleanup report finishes or fails, so both ends of that
 * span must use the same destination path. The size and byte count of the current file are shared
 * between reports, which relies on files being copied one after another.
 */
#include "Transfers/CopySession.h"

#include "Files/FileStatus.h"
#include "Support/PathText.h"
#include "Support/Saturating.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferProgress.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

std::string text(const char* path)
{
    return path ? std::string(path) : std::string();
}

} // namespace

CopySession::DirectoryDescriptor::~DirectoryDescriptor()
{
    ::close(fd);
}

std::unique_ptr<CopySession::DirectoryDescriptor> CopySession::DirectoryDescriptor::from(const State* state)
{
    if (!state || state->destinationFd < 0)
        return nullptr;
    // The duplicate refers to the same open folder but has its own number, so the destructor
    // closes only this one and the copier's descriptor stays open.
    const int duplicate = ::fcntl(state->destinationFd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return nullptr;
    return std::make_unique<DirectoryDescriptor>(duplicate);
}

std::unique_ptr<CopySession::DirectoryDescriptor> CopySession::DirectoryDescriptor::openDirectory(const std::string& path)
{
    // O_NOFOLLOW covers the last component only; links higher up in the path are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<DirectoryDescriptor>(fd);
}

std::optional<FileIdentity> CopySession::DirectoryDescriptor::identity() const
{
    const auto status = FileStatus::of(fd);
    if (!status)
        return std::nullopt;
    return FileIdentity::from(*status);
}

Platform::Copier::Callback CopySession::callback(CopySession* session)
{
    // The session is captured as a bare pointer, so it must outlive the callback.
    return [session](What what, Stage stage, const State* state, const char* source, const char* destination,
                     int code) {
        if (!session)
            return Answer::proceed;
        return session->handle(what, stage, state, source, destination, code);
    };
}

std::optional<FileIdentity> CopySession::destinationIdentity(const State* state)
{
    if (!state || state->destinationFd < 0)
        return std::nullopt;
    const auto status = FileStatus::of(state->destinationFd);
    if (!status)
        return std::nullopt;
    return FileIdentity::from(*status);
}

std::optional<FileIdentity> CopySession::sourceIdentity(const State* state, const std::string& path)
{
    // A descriptor that can't be read falls through to the path, as does a state without one.
    if (state && state->sourceFd >= 0)
        if (const auto status = FileStatus::of(state->sourceFd))
            return FileIdentity::from(*status);
    return FileIdentity::read(path);
}

CopySession::Answer CopySession::handle(What what, Stage stage, const State* state, const char* source,
                                        const char* destination, int code)
{
    // Once the run is given up, later reports get the same answer and change no table or count.
    if (quit)
        return Answer::quit;
    if (stage == Stage::error)
        return failed(what, state, source, destination, code);
    // Done before the checkpoint below, so an entry that lands just as the job is cancelled is
    // still in `created`.
    if (stage == Stage::finish && destination)
        landed(what, state, destination);
    // The status of the descriptor the copier reads from, read once for identity and size.
    m_opened.reset();
    if (stage == Stage::start && state && state->sourceStatus)
        m_opened = *state->sourceStatus;
    else if (stage == Stage::start && state && state->sourceFd >= 0)
        m_opened = FileStatus::of(state->sourceFd);
    if (stage == Stage::start && source) {
        // Taken once, at the first start report naming the entry, while the copier has it open.
        // The path is made once per entry and moved into the last table that takes it.
        std::string path(source);
        // Also false when no status could be read, in which case no change time is recorded.
        const bool timed = m_opened && !S_ISDIR(m_opened->stx_mode);
        // An entry already known keeps its first identity and costs no further lookup; otherwise
        // the position found serves as the insertion hint.
        if (const auto known = sourceIdentities.lower_bound(path); known == sourceIdentities.end() || known->first != path) {
            auto identity = m_opened ? std::optional(FileIdentity::from(*m_opened)) : sourceIdentity(state, path);
            if (identity)
                sourceIdentities.emplace_hint(known, timed ? path : std::move(path), *identity);
        }
        // A folder's time moves with every entry added inside it; new entries are found as such.
        if (timed)
            sourceChangeTimes.try_emplace(std::move(path), m_opened->stx_ctime.tv_sec, m_opened->stx_ctime.tv_nsec);
    }
    reportProgress(what, stage, state, source);
    if (!control.checkpoint()) {
        quit = true;
        return Answer::quit;
    }
    return Answer::proceed;
}

CopySession::Answer CopySession::failed(What what, const State* state, const char* source, const char* destination,
                                        int code)
{
    // Cancelling is no fault of the entry, so it ends the run without adding an error for it.
    if (code == ECANCELED || control.isCancelled()) {
        quit = true;
        return Answer::quit;
    }
    // A failed attribute is neither recorded nor skipped.
    if (what == What::copyXattr)
        return Answer::proceed;
    const std::string sourcePath = text(source);
    const std::string destinationPath = text(destination);

    std::optional<FileIdentity> identity;
    // The descriptor kept since the folder was made gives its identity here; erasing it closes it.
    if (what == What::recurseDirCleanup) {
        if (const auto kept = m_directories.find(destinationPath); kept != m_directories.end()) {
            identity = kept->second->identity();
            m_directories.erase(kept);
        }
    } else {
        identity = destinationIdentity(state);
    }
    // The copy made that entry, even if it failed afterwards.
    if (identity)
        created.insert_or_assign(destinationPath, *identity);

    // A source path is reported once, by its first error.
    if (m_failedPaths.insert(sourcePath).second)
        errors.push_back({sourcePath, destinationPath, TransferEngine::describe(code), identity});
    // A failed file still counts as done with its full size, so the progress moves past it.
    if (what == What::recurseFile || what == What::copyData)
        finishFile();
    return Answer::skip;
}

void CopySession::landed(What what, const State* state, const char* destination)
{
    std::string path(destination);
    switch (what) {
    case What::recurseFile: {
        auto identity = destinationIdentity(state);
        if (!identity)
            identity = FileIdentity::read(path);
        if (identity)
            created.insert_or_assign(std::move(path), *identity);
        break;
    }
    // The kept descriptor is preferred and the path is only the fallback. When no duplicate can be
    // made, an older descriptor under this path is dropped, so the clean-up can't record the
    // identity of an earlier folder.
    case What::recurseDir: {
        auto descriptor = DirectoryDescriptor::from(state);
        std::optional<FileIdentity> identity = descriptor ? descriptor->identity() : std::nullopt;
        if (descriptor)
            m_directories.insert_or_assign(path, std::move(descriptor));
        else
            m_directories.erase(path);
        if (!identity)
            identity = FileIdentity::read(path);
        if (identity)
            created.insert_or_assign(path, *identity);
        break;
    }
    // The identity is recorded again from the kept descriptor, which is then closed; without one,
    // the entry made at recurseDir stands.
    case What::recurseDirCleanup:
        if (const auto kept = m_directories.find(path); kept != m_directories.end()) {
            if (const auto identity = kept->second->identity())
                created.insert_or_assign(path, *identity);
            m_directories.erase(kept);
        }
        break;
    default:
        break;
    }
}

void CopySession::reportProgress(What what, Stage stage, const State* state, const char* source)
{
    if (what == What::recurseFile && stage == Stage::start) {
        // The size of what is read; the path only when the copier has nothing open.
        std::optional<struct statx> status = m_opened;
        if (!status && source)
            status = FileStatus::ofPath(source);
        m_fileSize = status ? static_cast<std::int64_t>(status->stx_size) : 0;
        m_fileReported = 0;
        if (source) {
            // Into the text the progress already holds: no new one per file.
            const std::string name = lastComponent(source);
            progress.update([&name](TransferProgress::Snapshot& value) {
                if (value.currentName)
                    value.currentName->assign(name);
                else
                    value.currentName.emplace(name);
            });
        }
    } else if (what == What::copyData && stage == Stage::progress) {
        // `copied` is a running total for the file, so only its growth is added: reports of 100
        // and then 300 add 100 and 200. A total that hasn't grown changes nothing.
        const std::int64_t copied = state ? state->copied : 0;
        const std::int64_t delta = copied - m_fileReported;
        if (delta < 1)
            return;
        m_fileReported = copied;
        progress.update([delta](TransferProgress::Snapshot& value) { value.bytes = saturatingAdd(value.bytes, delta); });
    } else if (what == What::recurseFile && stage == Stage::finish) {
        finishFile();
    }
}

void CopySession::finishFile()
{
    // Adds what the progress reports left out: a file of 1000 bytes with 700 reported adds 300.
    // The difference is negative when more was copied than the size read at the start; then no
    // bytes are taken back, and the file still counts.
    const std::int64_t delta = m_fileSize - m_fileReported;
    // Marks the whole size as reported, so the same bytes can't be added a second time.
    m_fileReported = m_fileSize;
    progress.update([delta](TransferProgress::Snapshot& value) {
        if (delta > 0)
            value.bytes = saturatingAdd(value.bytes, delta);
        value.files += 1;
    });
}

} // namespace vf
