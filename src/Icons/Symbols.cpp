/*
 * Turns a symbol name and a pixel size into an image, from a shipped SVG if there is one, else
 * from the icon theme. image() looks in its cache, then for the SVG, then translates the name with
 * themeName() and looks in the cache again under a key that includes the theme, before it draws
 * the theme's icon. The name tables are constant once built; the cache is shared by all calls and
 * guarded by a mutex that is not held while drawing. useInstalledTheme() changes which theme the
 * later calls draw from.
 */
#include "Icons/Symbols.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <mutex>

namespace vf::Symbols {

namespace {

// The second table asked, after the one in themeName(). An unknown name gives an empty string,
// which themeName() takes as the sign to go on to viewThemeName(), so no entry here may have an
// empty value.
QString commandThemeName(const QString& symbol)
{
    // Built once, at the first call, and only read afterwards.
    static const QHash<QString, QString> table = {
        // The commands' menu items and palette rows.
        {QStringLiteral("app.badge"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("arrow.down"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.down.app"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("view-sort-ascending-symbolic")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open-symbolic")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen-symbolic")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("eject"), QStringLiteral("media-eject-symbolic")},
        {QStringLiteral("folder.badge.questionmark"), QStringLiteral("go-jump-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("hand.wave"), QStringLiteral("face-smile-symbolic")},
        {QStringLiteral("heart.text.square"), QStringLiteral("emblem-favorite-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out-symbolic")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in-symbolic")},
        {QStringLiteral("plus.rectangle.on.rectangle"), QStringLiteral("tab-new-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("tag"), QStringLiteral("bookmark-new-symbolic")},
        {QStringLiteral("trash.slash"), QStringLiteral("edit-clear-all-symbolic")},
        {QStringLiteral("tray"), QStringLiteral("focus-legacy-systray-symbolic")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("xmark.bin"), QStringLiteral("edit-delete-symbolic")},
        {QStringLiteral("wrench.adjustable"), QStringLiteral("preferences-system-symbolic")},
        // The context menu's rows for cloud copies.
        {QStringLiteral("icloud.and.arrow.down"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("icloud.slash"), QStringLiteral("network-offline-symbolic")},
    };
    // value() gives a default QString for a missing key and, unlike operator[] on a table that can
    // change, adds no entry.
    return table.value(symbol);
}

// The last table asked, so an entry here counts only if neither of the other two has the name.
// "photo" misses both and becomes "image-x-generic-symbolic" here; a name missing here as well
// comes back empty, and image() then has no theme icon to draw.
QString viewThemeName(const QString& symbol)
{
    // Several symbols may share one theme icon: "textformat" and "character.textbox" both give
    // "insert-text-symbolic". The way back from icon to symbol is therefore not unique.
    static const QHash<QString, QString> table = {
        // The inspector's Comments and Media cards.
        {QStringLiteral("text.bubble"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("image-x-generic-symbolic")},
        // The preview window's actions button; a 3D model that cannot be shown.
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("cube.transparent"), QStringLiteral("insert-object-symbolic")},
        // The workspace menu's Save Workspace.
        {QStringLiteral("rectangle.stack.badge.plus"), QStringLiteral("tab-new-symbolic")},
        // Cloud copies on their way up, and downloaded.
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("checkmark.icloud"), QStringLiteral("emblem-ok-symbolic")},
        // The kinds and conditions of a search the assistant understood.
        {QStringLiteral("doc.richtext"), QStringLiteral("format-text-rich-symbolic")},
        {QStringLiteral("doc.plaintext"), QStringLiteral("format-text-plaintext-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic-symbolic")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("book.pages"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("scalemass"), QStringLiteral("document-properties-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("textformat"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("character.textbox"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
    };
    return table.value(symbol);
}

} // namespace

// Asks three tables in turn, and the first that has the name decides. "eject" is not in the table
// below, so commandThemeName() answers "media-eject-symbolic" and viewThemeName() is not asked.
// "arrow.triangle.2.circlepath" is both here and in the command table: the entry here is the one
// used, and a change to the other would not show.
QString themeName(const QString& symbol)
{
    // Symbols a freedesktop theme has; the others are shipped as SVGs under :/symbols.
    static const QHash<QString, QString> table = {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        // The sidebar's rows.
        {QStringLiteral("trash.fill"), QStringLiteral("user-trash-full-symbolic")},
        {QStringLiteral("house"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("menubar.dock.rectangle"), QStringLiteral("user-desktop-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("folder-documents-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("square.on.square"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("network"), QStringLiteral("folder-remote-symbolic")},
        {QStringLiteral("icloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("externaldrive.connected.to.line.below"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("view-paged-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new-symbolic")},
        // The history window's actions.
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("doc.zipper"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("tray.and.arrow.up"), QStringLiteral("document-revert-symbolic")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("arrow.right.square"), QStringLiteral("go-next-symbolic")},
        // The rows of a folder comparison.
        {QStringLiteral("arrow.left.square"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("questionmark.square"), QStringLiteral("dialog-question-symbolic")},
        // The plan sheet's overlay: a request not understood, nothing to change.
        {QStringLiteral("questionmark.bubble"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("lock.square"), QStringLiteral("changes-prevent-symbolic")},
        // The window's toolbar.
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("star"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("list.bullet.indent"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("view-continuous-symbolic")},
        {QStringLiteral("square.split.bottomrightquarter"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("squares.below.rectangle"), QStringLiteral("view-paged-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("emblem-shared-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right-symbolic")},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("rectangle.righthalf.inset.filled.arrow.right"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("arrow.left.arrow.right.square"), QStringLiteral("emblem-synchronizing-symbolic")},
        {QStringLiteral("network"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        // A database's tables in its preview's picker (its views have the eye).
        {QStringLiteral("tablecells"), QStringLiteral("x-office-spreadsheet-symbolic")},
        // The symbols of the previews' messages: a database without tables, a notebook that lists
        // no sections.
        {QStringLiteral("cylinder"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("book.closed"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("command"), QStringLiteral("view-more-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        // The steps of plans.
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("go-jump-symbolic")},
        // The outcomes of the applications' update checks.
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("emblem-system-symbolic")},
    };
    // The table is filled in order, so of two entries with the same key the later one holds:
    // "network" gives "network-server-symbolic".
    if (const auto found = table.constFind(symbol); found != table.cend())
        return *found;
    const QString command = commandThemeName(symbol);
    return command.isEmpty() ? viewThemeName(symbol) : command;
}

// Two independent steps: the main theme is set only when none is named, while the fallback is also
// replaced when it is just hicolor. A session that names its own theme keeps it and may still gain
// Adwaita as fallback for icons that theme lacks. A second call finds both names set and changes
// nothing.
void useInstalledTheme()
{
    // Without a desktop session (offscreen, a bare window manager) Qt knows no theme; the one
    // the setup script installs stands in.
    if (QIcon::themeName().isEmpty()) {
        // Starts from the paths Qt already has and appends to them, so those are still searched
        // first.
        QStringList paths = QIcon::themeSearchPaths();
        // locateAll() gives every existing "icons" folder among the data locations, the user's as
        // well as the system's, not just the first.
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            // Keeps a folder that Qt already searches from being listed twice.
            if (!paths.contains(folder))
                paths << folder;
        }
        // The paths go in before the name, so the theme named next can be found in the folders
        // just added.
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    // hicolor is the base theme of the freedesktop standard and holds mainly applications' own
    // icons, so it would leave many of the names in the tables without a picture.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// Both sources give a premultiplied ARGB image of exactly the size asked for. Failures are not
// kept: a name without an image is looked up afresh at the next call, and so can succeed once a
// theme is set. The returned image shares its pixels with the cached one until somebody writes to
// it; QImage then makes its own copy, so callers may paint on the result.
std::optional<QImage> image(const QString& symbol, QSize size)
{
    // True when either side is zero or negative. A QImage of such a size would be null, and no
    // painter could open on it.
    if (size.isEmpty())
        return std::nullopt;
    // Rows, crumbs and menus ask again at every paint; drawing the SVG each time showed in the
    // first window's paints. What was drawn is kept: the shipped SVGs never change, and a theme's
    // drawing is kept under the theme it came from.
    static std::mutex lock;
    // The limit is counted in bytes, as each insert gives the image's size as its cost: 4 << 20 is
    // 4194304, room for 1024 images of 32 by 32 pixels at 4 bytes each. Beyond that the least
    // recently used go first.
    static QCache<QString, QImage> rendered(4 << 20);
    // "folder" at 16 by 16 gives "folder@16x16". This short key holds only drawings of shipped
    // SVGs, which do not depend on the theme.
    const QString key = QStringLiteral("%1@%2x%3").arg(symbol).arg(size.width()).arg(size.height());
    {
        // Locked for the lookup only, so that a slow drawing does not hold up other callers. Two
        // callers that miss at once may both draw the image; the later insert then replaces the
        // earlier one.
        const std::lock_guard guard(lock);
        // The cache owns the object and may delete it at the next insert, so it is copied while
        // the lock is still held.
        if (const QImage* kept = rendered.object(key))
            return *kept;
    }
    const QString resource = QStringLiteral(":/symbols/%1.svg").arg(symbol);
    // A shipped SVG wins over the theme, even for a name the tables know.
    if (QFile::exists(resource)) {
        QSvgRenderer renderer(resource);
        // An SVG that cannot be read ends the search: the theme is not asked in its place.
        if (!renderer.isValid())
            return std::nullopt;
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage's pixels are uninitialised; without this, whatever the SVG leaves unpainted
        // would show as noise.
        out.fill(Qt::transparent);
        QPainter painter(&out);
        // The drawing is stretched to the whole rectangle, without keeping its proportions: a
        // square SVG asked for at 32 by 16 comes out flattened to half its height.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        // Ended before the image is copied into the cache, so that no painter is still active on
        // pixels about to be shared.
        painter.end();
        const std::lock_guard guard(lock);
        // The cache takes ownership of the new QImage, and deletes it at once if it costs more
        // than the whole limit. That is why the local image is returned, not the cached one. The
        // copy shares its pixels, so it costs little.
        rendered.insert(key, new QImage(out), std::max<qsizetype>(1, out.sizeInBytes()));
        return out;
    }
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return std::nullopt;
    // With Adwaita as both themes and one search path the key reads
    // "folder@16x16|Adwaita|Adwaita|/usr/share/icons". A change of theme, fallback or paths makes
    // a new key, so an old theme's drawing is not returned; it stays until it is pushed out.
    const QString themed = key + QLatin1Char('|') + QIcon::themeName() + QLatin1Char('|') + QIcon::fallbackThemeName()
                           + QLatin1Char('|') + QIcon::themeSearchPaths().join(QLatin1Char(':'));
    {
        // The second lookup can only come after themeName() and the resource check, since the
        // first key says nothing about the theme.
        const std::lock_guard guard(lock);
        if (const QImage* kept = rendered.object(themed))
            return *kept;
    }
    if (!QIcon::hasThemeIcon(name))
        return std::nullopt;
    // The ratio of 1.0 makes the size count in real pixels, whatever the screen's scale. The
    // pixmap can still be smaller than asked, because QIcon does not enlarge bitmap icons.
    const QPixmap pixmap = QIcon::fromTheme(name).pixmap(size, 1.0);
    if (pixmap.isNull())
        return std::nullopt;
    // A canvas of the full size, so that the caller gets the size asked for even when the theme's
    // picture is smaller or not square.
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Matters when the picture has to be scaled below; without it the edges would come out jagged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage drawn = pixmap.toImage();
    // The largest size with the picture's proportions that fits: 24 by 12 into 32 by 32 gives 32
    // by 16, and 16 by 16 into 24 by 24 is enlarged to fill it.
    const QSize fitted = drawn.size().scaled(size, Qt::KeepAspectRatio);
    // Centred: the 32 by 16 picture in a 32 by 32 canvas starts at x 0 and y 8. The halves are
    // rounded down, so an odd spare pixel falls to the right or below.
    painter.drawImage(QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
                      drawn);
    painter.end();
    const std::lock_guard guard(lock);
    // Kept only under the key with the theme. Under the short key, the first lookup would go on
    // returning it after the theme had changed.
    rendered.insert(themed, new QImage(out), std::max<qsizetype>(1, out.sizeInBytes()));
    return out;
}

} // namespace vf::Symbols
