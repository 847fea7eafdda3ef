#pragma once

#include "Platform/Copier.h"
#include "Transfers/TransferEngine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <string>
#include <vector>

namespace vf {

class TransferControl;
class TransferProgress;

// What the copier's status callback reaches during one copy run: counts bytes and finished files
// into the job's progress, records the identity of every source entry it is told about and of
// every destination entry the copy made, turns each error report into one entry error and skips
// that entry, and sleeps while the job is paused or quits when it is cancelled. Used only on the
// thread that runs the copy.
class CopySession final {
public:
    using What = Platform::Copier::What;
    using Stage = Platform::Copier::Stage;
    using Answer = Platform::Copier::Answer;
    using State = Platform::Copier::State;

    // An open descriptor of a destination folder, kept from its creation until the copy finished
    // it, so the folder's identity is read from the descriptor and never by path.
    class DirectoryDescriptor final {
    public:
        explicit DirectoryDescriptor(int fd) noexcept : fd(fd) {}
        ~DirectoryDescriptor();
        DirectoryDescriptor(const DirectoryDescriptor&) = delete;
        DirectoryDescriptor& operator=(const DirectoryDescriptor&) = delete;

        // A duplicate of the state's destination descriptor; none without one.
        static std::unique_ptr<DirectoryDescriptor> from(const State* state);
        // The folder at the path, not through a link; none when that fails.
        static std::unique_ptr<DirectoryDescriptor> openDirectory(const std::string& path);

        std::optional<FileIdentity> identity() const;

        const int fd;
    };

    CopySession(TransferControl& control, TransferProgress& progress) : control(control), progress(progress) {}
    CopySession(const CopySession&) = delete;
    CopySession& operator=(const CopySession&) = delete;

    TransferControl& control;
    TransferProgress& progress;
    std::vector<TransferEngine::EntryError> errors;   // one per failed source path, in report order
    TransferEngine::Identities created;               // destination entries the copy made
    TransferEngine::Identities sourceIdentities;      // source entries the copy was told about
    TransferEngine::ChangeTimes sourceChangeTimes;    // of source files and links, as opened
    bool quit = false;                                // the copy is being given up

    // The body of the status callback.
    Answer handle(What what, Stage stage, const State* state, const char* source, const char* destination, int code);

    // The callback to hand the copier: passes every report to the session, or answers to go on
    // when there is none.
    static Platform::Copier::Callback callback(CopySession* session);

private:
    Answer failed(What what, const State* state, const char* source, const char* destination, int code);
    void landed(What what, const State* state, const char* destination);
    void reportProgress(What what, Stage stage, const State* state, const char* source);
    void finishFile();
    static std::optional<FileIdentity> sourceIdentity(const State* state, const std::string& path);
    static std::optional<FileIdentity> destinationIdentity(const State* state);

    std::optional<struct statx> m_opened;   // of the source descriptor of the current start report
    std::int64_t m_fileSize = 0;
    std::int64_t m_fileReported = 0;
    std::set<std::string> m_failedPaths;
    std::map<std::string, std::unique_ptr<DirectoryDescriptor>> m_directories;
};

} // namespace vf
