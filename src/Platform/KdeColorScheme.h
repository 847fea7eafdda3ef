#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <expected>
#include <string>

namespace vf {

// A colour scheme file in KDE's format (the ".colors" files KWin draws title bars with when a
// window names one in its _KDE_NET_WM_COLOR_SCHEME property). Value.
struct KdeColorScheme {
    QString name;
    // Title bars, headers and window backgrounds, and their text.
    QColor background;
    QColor foreground;
    // Lists and fields, and their text.
    QColor view;
    QColor viewForeground;
    QColor selection;
    QColor selectionForeground;
    QColor accent;

    // The file's text: every colour group KDE reads, and the window manager's own colours.
    QByteArray text() const;

    // Writes `text` as `fileName` in `folder` (made 0700 when missing, never through a link):
    // under a temporary name, synced, then renamed over any older file of that name, so a reader
    // sees the old scheme or the new one, never part of one. A file already holding exactly the
    // text is left alone. The file's path, or the errno of what failed. Blocking.
    static std::expected<std::string, int> write(const std::string& folder, const std::string& fileName,
                                                 const QByteArray& text);
};

} // namespace vf
