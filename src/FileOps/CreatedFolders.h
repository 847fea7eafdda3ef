#pragma once

#include "Files/FileIdentity.h"
#include "History/HistoryEntry.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

// The folders an operation made that did not exist before, each with the identity it had right
// after it was made, so that an undo removes only those still the same and empty and a redo
// makes the missing ones again. Entries are replaced, never removed. Main thread only; the
// file-system work runs on threads of its own. Always held by a shared pointer, because a change
// and its inverse act on the same record.
class CreatedFolders : public std::enable_shared_from_this<CreatedFolders> {
public:
    // One folder just made.
    struct Made {
        URL url;
        std::optional<FileIdentity> identity;
        std::optional<std::string> historyIdentity;

        // Reads the identity twice around the history key: a folder that changed meanwhile gets
        // neither and can never be removed through the record. Any thread.
        static Made read(const URL& url);
    };

    struct Failure {
        URL url;
        int code = 0;   // errno
    };

    struct MadeFolders {
        std::vector<Made> made;
        std::vector<Failure> failures;
    };

    // What an undo or redo step needs done around its moves.
    class Change {
    public:
        enum class Kind { none, make, remove };

        static Change none() { return Change(); }
        static Change make(std::shared_ptr<CreatedFolders> record) { return Change(Kind::make, std::move(record)); }
        static Change remove(std::shared_ptr<CreatedFolders> record) { return Change(Kind::remove, std::move(record)); }

        Kind kind() const noexcept { return m_kind; }
        const std::shared_ptr<CreatedFolders>& record() const noexcept { return m_record; }
        Change inverse() const;
        // For make: the missing folders are made again (throws the first failure).
        QCoro::Task<void> prepare(bool continueAfterFailure = false) const;
        // For remove: the folders left empty are removed.
        QCoro::Task<void> finish() const;
        void finishNow() const;
        HistoryKeys historyIdentities() const;

    private:
        Change() = default;
        Change(Kind kind, std::shared_ptr<CreatedFolders> record) : m_kind(kind), m_record(std::move(record)) {}

        Kind m_kind = Kind::none;
        std::shared_ptr<CreatedFolders> m_record;
    };

    static std::shared_ptr<CreatedFolders> create(const std::vector<URL>& urls = {});

    const std::vector<URL>& urls() const noexcept { return m_urls; }
    const std::map<std::string, FileIdentity>& identities() const noexcept { return m_identities; }
    const HistoryKeys& historyIdentities() const noexcept { return m_historyIdentities; }

    // Reads each folder (blocking) and records it.
    void record(const std::vector<URL>& urls);
    void record(const std::vector<Made>& made);

    // Makes the recorded folders that are missing, parents first; records what it made, then
    // throws the first failure (a PosixError).
    QCoro::Task<void> makeMissing(bool continueAfterFailure = false);
    // Makes folders off the main thread and reports what it made; records nothing. New levels are
    // made one at a time below the nearest existing folder, never through a link.
    static QCoro::Task<MadeFolders> make(std::vector<URL> urls, bool intermediates, bool stopAtFailure,
                                         std::function<bool(const URL&)> isThere);
    static MadeFolders makeNow(const std::vector<URL>& urls, bool intermediates, bool stopAtFailure,
                               const std::function<bool(const URL&)>& isThere);
    // Removes the recorded folders that are still the same and empty.
    QCoro::Task<void> removeEmpty();
    void removeEmptyNow();

    // A record rebuilt from the history: every path is listed, and those whose item still has
    // the saved key get their identity.
    static QCoro::Task<std::shared_ptr<CreatedFolders>> recorded(std::vector<std::string> paths, HistoryKeys keys);

private:
    CreatedFolders() = default;

    static MadeFolders makeIn(const std::vector<URL>& urls, bool intermediates, bool stopAtFailure,
                              const std::function<bool(const URL&)>& isThere, const std::set<std::string>& ownFolders);
    static QCoro::Task<void> makeMissingIn(std::shared_ptr<CreatedFolders> self, bool continueAfterFailure);
    static QCoro::Task<void> removeEmptyIn(std::shared_ptr<CreatedFolders> self);

    std::vector<URL> m_urls;
    std::set<std::string> m_paths;
    std::map<std::string, FileIdentity> m_identities;
    HistoryKeys m_historyIdentities;
};

} // namespace vf
