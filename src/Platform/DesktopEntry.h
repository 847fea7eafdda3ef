#pragma once

#include "Platform/URL.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace vf {

// The "[Desktop Entry]" group of a freedesktop application file (".desktop"): what the desktop's
// menus and Open With lists show and how the application is started. Value.
//
// An application is started from its Exec line split into arguments by the entry's own quoting
// rules, never through a shell: each file is one argument of its own whatever its name holds.
class DesktopEntry {
public:
    // One argument of the Exec line as written; `quoted` when it came (partly) from a quoted span.
    struct Word {
        QString text;
        bool quoted = false;
        bool operator==(const Word&) const = default;
    };

    // The entry of `text` for the locale given as "ll_CC@modifier" (any part may be missing; the
    // encoding after a "." is ignored). None when it is not an application that can be started:
    // another type, no Exec line, or an Exec line that is not well formed (see splitExec).
    static std::optional<DesktopEntry> parse(QByteArrayView text, const QString& locale);
    // Whether the text's first "[Desktop Entry]" group says Type=Application, whatever else it holds.
    static bool declaresApplication(QByteArrayView text);
    // The file at `path`, for the process's locale. Blocking; none for a missing, special or
    // oversized file.
    static std::optional<DesktopEntry> read(const std::string& path);
    // The text of an entry file (a launcher, or a folder's ".directory"): none for a missing or
    // special file or one larger than any real entry. Blocking; a FIFO never hangs it.
    static std::optional<QByteArray> readText(const std::string& path);
    // The process's locale as the entries' keys spell it (LC_ALL, LC_MESSAGES, LANG).
    static QString currentLocale();

    // The Exec value (string escapes already decoded) split into arguments. None for broken
    // quoting: an open quote, an escape inside quotes of anything but " ` $ \, or an unquoted
    // character that only a shell gives meaning to (' ` $ \).
    static std::optional<std::vector<Word>> splitExec(const QString& exec);

    // The command lines that open `files` (none: start the application alone), as bytes: one line
    // for all files with %F or %U, one per file with %f or %u; without a file code the files
    // follow the arguments. Paths go in as their own bytes, URIs percent-encoded. None when the
    // Exec line is broken: an unknown field code, two file codes, a list code inside another
    // argument, or a field code inside quotes (which a shell the line starts could run).
    std::optional<std::vector<std::vector<std::string>>> commands(const std::vector<URL>& files) const;

    // Whether the entry is meant for a desktop of these names (XDG_CURRENT_DESKTOP's parts).
    bool showsIn(const QStringList& desktops) const;

    QString name;          // localised
    QString icon;          // a theme name or an absolute image path
    QString exec;          // escapes decoded, quoting kept
    QString tryExec;
    QString workingDirectory;   // the Path key
    QStringList mimeTypes;
    QStringList onlyShowIn;
    QStringList notShowIn;
    QStringList categories;   // the menu categories ("Development", "IDE"...)
    bool hidden = false;
    bool noDisplay = false;
    bool terminal = false;
    QString flatpak;       // X-Flatpak: the Flatpak application the entry was exported from
    std::string file;      // the .desktop file, when read from one
};

// Starting programs detached from this process: no shell, the arguments exactly as given.
namespace ApplicationLaunch {

// The program's file: itself when it contains "/", else the first executable of that name on
// PATH. None when there is none. Blocking.
std::optional<std::string> resolve(const std::string& program);
// The same over the folders of `searchPath` (PATH's form).
std::optional<std::string> resolve(const std::string& program, const std::string& searchPath);
// Starts argv[0] (resolved as above) with the arguments in `argv`, in `workingDirectory` when
// not empty, as a process of its own that this one never waits for. False when it could not be
// started. Safe from any thread.
bool start(const std::vector<std::string>& argv, const std::string& workingDirectory = {});
// Starts every command line of the entry for the files; false when the entry's Exec is broken
// or a line could not be started.
bool open(const DesktopEntry& entry, const std::vector<URL>& files);

} // namespace ApplicationLaunch
} // namespace vf
