#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The release notes of a newer version, from the AppStream data the system already has: the
// component catalogues of the distribution (XML, or the DEP-11 YAML that Debian's apt downloads)
// and of Flatpak's remotes, plain or gzip'd, and single metainfo files. Nothing is fetched. A
// file is read as a stream, bounded in size and time; one with a document type declaration (the
// only way to entities in XML) or a YAML alias is refused whole: no catalogue needs either.
namespace AppStreamNotes {

// The most of one file, as stored and once uncompressed; catalogues of whole distributions
// come to tens of megabytes.
inline constexpr std::int64_t fileLimit = 268'435'456;
// The most of one release's notes kept; what follows is cut.
inline constexpr qsizetype notesLimit = 16'384;

// Which component, and which of its releases.
struct Wanted {
    // Component ids, matched also with the ".desktop" ending older catalogues add.
    std::vector<QString> ids;
    // The distribution's package it comes from; empty for none.
    QString package;
    // The release's version as the check found it (a Debian version matches its upstream part);
    // empty: the newest release the component lists.
    QString version;
};

enum class Format { xml, dep11 };

struct Settings {
    // Folders of catalogue files (*.xml, *.xml.gz, and DEP-11's *.yml, *.yml.gz), read in order.
    std::vector<std::string> catalogueFolders;
    // Flatpak installations: a remote's catalogue is appstream/<remote>/<arch>/active/appstream.xml(.gz).
    std::vector<std::string> flatpakInstallations;
    std::int64_t limit = fileLimit;
    std::chrono::milliseconds timeLimit {30'000};
    CancelToken token;

    // The system's places: the distribution's catalogue folders, the user's Flatpak installation
    // and the system's (FLATPAK_USER_DIR and FLATPAK_SYSTEM_DIR honoured). Reads the environment.
    static Settings system();
};

enum class Refusal {
    tooLarge,      // past the limit, stored or uncompressed
    declarations,  // a document type declaration (entities), or a YAML alias
    malformed,     // not well-formed XML, or not gzip where it says so
    timedOut,      // past the time limit, or cancelled
    unreadable,    // not a regular file, or reading failed
};
QString describe(Refusal refusal);

// The notes of the wanted release in one document (a catalogue or a metainfo file, gzip'd or
// not): paragraphs apart by an empty line, list items on lines of their own starting "• " (or
// their number). None when the document has no such component or release, or the release says
// nothing.
std::expected<std::optional<QString>, Refusal> read(const QByteArray& document, const Wanted& wanted,
                                                    const Settings& settings, Format format = Format::xml);
// The same for a file, DEP-11 when its name ends in ".yml" or ".yml.gz"; blocking.
std::expected<std::optional<QString>, Refusal> readFile(const std::string& path, const Wanted& wanted,
                                                        const Settings& settings);

// The first notes the catalogues give: for a package those of `catalogueFolders`, for a
// Flatpak application those of its remote (`flatpakRemote`). A refused file is logged and
// skipped. Blocking: an own thread.
std::optional<QString> find(const Wanted& wanted, const std::optional<QString>& flatpakRemote, const Settings& settings);

} // namespace AppStreamNotes
} // namespace vf
