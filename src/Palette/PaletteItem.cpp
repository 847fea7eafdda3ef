/*
 * Gives palette rows their identity, icons and kind names, and builds the late rows for a typed
 * relative path or for content hits. id() picks what a row stands for, and hash() lets that
 * identity key a hashed container. lookupRows() and contentMatches() fill rows with a fixed score
 * and a `run` that calls the caller's `open`, so the ranker can place them without matching the
 * text.
 */
#include "Palette/PaletteItem.h"

#include "Index/SemanticRecords.h"
#include "Palette/PathQuery.h"
#include "Places/PlaceChecks.h"
#include "Support/Format.h"

#include <QCoreApplication>
#include <QMimeDatabase>

#include <cmath>

namespace vf {

namespace {

QString localized(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("PaletteItem", text, disambiguation);
}

struct KindName {
    PaletteItem::Kind kind;
    const char* rawValue;
};

// Untranslated keys, read in both directions by rawValue() and kindFromRawValue(). They differ
// from label(): setting is "Setting" here but "Settings" as a tag. A kind added to the enum needs
// an entry, or rawValue() returns an empty string for it.
constexpr KindName kindNames[] = {
    {PaletteItem::Kind::folder, "Folder"}, {PaletteItem::Kind::file, "Here"},
    {PaletteItem::Kind::action, "Command"}, {PaletteItem::Kind::path, "Go to"},
    {PaletteItem::Kind::match, "File"},     {PaletteItem::Kind::workspace, "Workspace"},
    {PaletteItem::Kind::app, "Application"}, {PaletteItem::Kind::setting, "Setting"},
};

} // namespace

PaletteItem::ID PaletteItem::ID::location(const URL& url)
{
    return {Location {url.lexicallyStandardized().path()}};
}

std::size_t PaletteItem::ID::hash() const noexcept
{
    // Starting from the alternative's index keeps a command and a workspace with the same text
    // apart.
    std::size_t seed = value.index();
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Location>)
                mix(std::hash<std::string>()(payload.path));
            else if constexpr (std::is_same_v<T, Command>)
                mix(qHash(payload.id));
            else if constexpr (std::is_same_v<T, Workspace>)
                mix(qHash(payload.title));
            else if constexpr (std::is_same_v<T, SettingID>)
                mix(qHash(SettingIDs::rawValue(payload)));
            else
                mix(qHash(payload));
        },
        value);
    return seed;
}

PaletteItem::ID PaletteItem::id() const
{
    // The first that applies wins, so a row with both a URL and a command id counts as its
    // location. Workspaces with the same title are one thing. What is left falls back on
    // instanceID, which copies keep, so a row is still recognised after the ranker has copied it.
    if (settingID)
        return {*settingID};
    if (url)
        return ID::location(*url);
    if (commandID)
        return {ID::Command {*commandID}};
    if (kind == Kind::workspace)
        return {ID::Workspace {title}};
    return {instanceID};
}

QString PaletteItem::rawValue(Kind kind)
{
    for (const KindName& name : kindNames) {
        if (name.kind == kind)
            return QString::fromLatin1(name.rawValue);
    }
    return {};
}

std::optional<PaletteItem::Kind> PaletteItem::kindFromRawValue(const QString& rawValue)
{
    for (const KindName& name : kindNames) {
        if (rawValue == QLatin1String(name.rawValue))
            return name.kind;
    }
    return std::nullopt;
}

QString PaletteItem::label(Kind kind)
{
    switch (kind) {
    case Kind::folder:
        //: Command palette row tag: a folder
        return localized("Folder");
    case Kind::file:
        //: Command palette row tag: an item in the current folder
        return localized("Here");
    case Kind::action:
        //: Command palette row tag: a command to run
        return localized("Command");
    case Kind::path:
        //: Command palette row tag: go to the typed path
        return localized("Go to");
    case Kind::match:
        //: Command palette row tag: a file found on disk (not the File menu)
        return localized("File", "palette.tag.file");
    case Kind::workspace:
        //: Command palette row tag: a saved set of tabs and panes
        return localized("Workspace");
    case Kind::app:
        //: Kind of item
        return localized("Application");
    case Kind::setting:
        //: Command palette row tag: opens a setting without changing it
        return localized("Settings");
    }
    return {};
}

QString PaletteItem::typeIconName(const std::string& name)
{
    static const QMimeDatabase types;
    // MatchExtension looks at the name alone. A name with no known pattern comes back as the
    // default type and gets the generic icon name.
    const QMimeType type = types.mimeTypeForFile(displayString(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application-octet-stream");
    return type.iconName();
}

QIcon PaletteItem::typeIcon(const std::string& name, bool isFolder)
{
    if (isFolder)
        return QIcon::fromTheme(QStringLiteral("folder"));
    const QString iconName = typeIconName(name);
    const QIcon plain = QIcon::fromTheme(QStringLiteral("application-octet-stream"));
    if (iconName == QLatin1String("application-octet-stream"))
        return plain;
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(displayString(name), QMimeDatabase::MatchExtension);
    // The type's own icon comes first, then its generic one, then the plain file icon: "notes.txt"
    // tries text-plain, then text-x-generic.
    return QIcon::fromTheme(iconName, QIcon::fromTheme(type.genericIconName(), plain));
}

QCoro::Task<std::vector<PaletteItem>> PaletteItem::lookupRows(QString text, PlaceChecks& checks,
                                                              std::function<void(const URL&, bool)> open,
                                                              CancelToken token)
{
    if (!text.contains(u'/') || text.startsWith(u'/') || text.startsWith(u'~'))
        co_return std::vector<PaletteItem>();
    // `checks` is used before the first co_await and not after it, so the reference need not
    // outlive the wait. The roots are worked out while `visited` still holds its list, which the
    // next call moves away.
    std::vector<URL> visited = checks.visited(400);
    std::vector<URL> roots = checks.lookupRoots(visited, true);
    // The token is not tested after the wait, so a caller that cancels has to drop the rows
    // itself, as PaletteRanker::fetchLate() does.
    const std::vector<PathQuery::Hit> hits =
        co_await PathQuery::resolveOffMain(std::move(text), std::move(roots), std::move(visited), std::move(token));
    const QIcon folderIcon = typeIcon({}, true);
    std::vector<PaletteItem> rows;
    rows.reserve(hits.size());
    for (const PathQuery::Hit& hit : hits) {
        PaletteItem row;
        row.title = hit.url.displayName();
        row.subtitle = Format::tildePath(hit.url.deletingLastPathComponent());
        row.kind = hit.isFolder ? Kind::folder : Kind::match;
        row.icon = hit.isFolder ? folderIcon : typeIcon(hit.url.lastPathComponent(), false);
        row.fixedScore = hit.score;
        row.titleMatches = hit.nameMatches;
        row.url = hit.url;
        row.run = [open, url = hit.url, isFolder = hit.isFolder] { open(url, isFolder); };
        rows.push_back(std::move(row));
    }
    co_return rows;
}

int PaletteItem::contentScore(double score)
{
    // NaN and infinity are turned away first and the cap comes before the conversion, so the
    // result stays within 0 to 10000: 0.857 gives 86, 250 gives 10000.
    if (!std::isfinite(score) || score <= 0)
        return 0;
    return int(std::lround(std::min(score, 100.0) * 100.0));
}

std::vector<PaletteItem> PaletteItem::firstOfKinds(const std::vector<PaletteItem>& items,
                                                   std::initializer_list<Quota> quotas)
{
    std::vector<PaletteItem> rows;
    for (const Quota& quota : quotas) {
        std::size_t taken = 0;
        // The scan restarts for each quota. Two folders and one command asked of folder A, command
        // X, folder B, folder C give A, B, X; a count of 0 takes nothing.
        for (const PaletteItem& item : items) {
            if (taken == quota.count)
                break;
            if (item.kind == quota.kind) {
                rows.push_back(item);
                ++taken;
            }
        }
    }
    return rows;
}

std::vector<PaletteItem> PaletteItem::contentMatches(const std::vector<SemanticHit>& hits,
                                                     const std::function<void(const URL&)>& open)
{
    std::vector<PaletteItem> rows;
    rows.reserve(hits.size());
    for (const SemanticHit& hit : hits) {
        PaletteItem row;
        row.title = hit.title && !hit.title->isEmpty() ? *hit.title : hit.url.displayName();
        // Both values go to one arg() call, which replaces in a single pass, so a "%1" inside the
        // snippet stays as it is.
        if (hit.page)
            //: Content search result: the PDF page the matching text is on, then the text
            row.subtitle = localized("p. %1 · %2").arg(QString::number(*hit.page), hit.snippet);
        else
            row.subtitle = hit.snippet;
        row.icon = typeIcon(hit.url.lastPathComponent(), false);
        row.iconName = typeIconName(hit.url.lastPathComponent());
        // `url` stays unset, so id() falls back on instanceID and the ranker's removal of equal
        // paths passes this row by.
        row.kind = Kind::match;
        row.fixedScore = contentScore(double(hit.score));
        row.run = [open, url = hit.url] { open(url); };
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vf
