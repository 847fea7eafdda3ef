#pragma once

#include "Files/FileIdentity.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vf {

// What a transfer is about to change on disk for one item, kept in a small private file while the
// item lands, so that the next start can tidy up after a kill or a crash: the destination, the
// hidden temporary a replacement is built under, and the item being replaced (found again by its
// identity, wherever it was set aside). Only items that can leave something behind keep one:
// replacements, folder copies and folder moves. A plain file lands in one step and needs none.
struct InFlightRecord {
    enum class Phase {
        copying,          // the copy is being made and landed
        settingAside,     // the replaced item is going to the Trash before the new one takes its place
        removingSource,   // the copy is complete; the original of a move is being removed
    };

    URL destination{};
    std::optional<URL> source{};
    std::optional<URL> temporary{};             // the hidden copy of a replacement
    std::optional<FileIdentity> replaced{};     // the existing item the copy replaces
    bool tree = false;                          // a folder copied entry by entry
    bool move = false;
    Phase phase = Phase::copying;

    // The file's text: one key a line, paths percent-encoded so that any bytes survive.
    std::string encoded() const;
    static std::optional<InFlightRecord> decoded(std::string_view text);

    // "$XDG_DATA_HOME/VellFiles/transfers" (~/.local/share when the variable is unset or
    // relative), read from the environment at each call.
    static std::string folderPath();

    friend bool operator==(const InFlightRecord&, const InFlightRecord&) = default;
};

// Keeps one record on disk while it lives: each write replaces the file atomically (written under a
// temporary name and renamed into place; not flushed, for speed), and the file is held locked,
// so the clean-up at the next start never takes the record of an item that is still landing. The
// file goes when the keeper is cleared or destroyed, except by an exception: a transfer cut off
// by a throw left its disk as a kill would, so the record stays, let go, for the next start. A
// record that cannot be written is logged and the transfer goes on without one.
class InFlightFile {
public:
    InFlightFile() = default;
    ~InFlightFile();
    InFlightFile(const InFlightFile&) = delete;
    InFlightFile& operator=(const InFlightFile&) = delete;

    // Writes or rewrites the record; false when it could not be written.
    bool write(const InFlightRecord& record);
    // The same for a record of another kind, kept in its own folder.
    bool write(const std::string& folderPath, const std::string& text);
    void clear();
    bool isKept() const noexcept { return m_lock.isOpen(); }
    // The record's file while one is kept.
    const std::string& path() const noexcept { return m_path; }

    // For the clean-up at start: whether the record `name` of the open `folder`, opened as `fd`,
    // is held by nothing that runs and is still the file of that name; it is then locked.
    static bool takeable(int folder, const std::string& name, int fd);

private:
    bool writeAnew(const std::string& folderPath, const std::string& text);

    std::string m_path;
    FileDescriptor m_lock;
    const int m_thrownBefore = std::uncaught_exceptions();
};

} // namespace vf
