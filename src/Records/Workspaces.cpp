/*
 * Keeps the named workspaces as one JSON array in the user defaults and holds no copy in memory:
 * each query reads the stored value again. Saving, renaming and deleting all take the readable
 * list, change it and hand it to setAll(), which sorts it, stores it and posts the change.
 * Elements that do not read as workspaces are carried along byte for byte, and a value that is no
 * array at all is copied to another key before it is replaced. The rest turns workspaces and paths
 * into text for display.
 */
#include "Records/Workspaces.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Plural.h"
#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Support/Format.h"

#include <QCollator>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcWorkspaces, "vellfiles.workspaces")

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("Workspaces", text, comment);
}

// What the stored value holds: the records that read, the bytes of those that did not, and
// whether the value is something else than a JSON array altogether.
struct Stored {
    std::vector<Workspace> records;
    // Written back unchanged by the next store, so a record that this code cannot read survives
    // edits to the others.
    std::vector<QByteArray> unread;
    bool unreadable = false;
};

bool isSpace(char c)
{
    // These four are the only characters that JSON allows as white space between tokens.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes of each element of a JSON array that is known to parse.
std::vector<QByteArray> elementsOf(const QByteArray& data)
{
    std::vector<QByteArray> elements;
    qsizetype at = data.indexOf('[') + 1;
    const qsizetype size = data.size();
    // Each turn cuts out one element. From [{"a":1}, "x,]"] come {"a":1} and "x,]": the comma and
    // bracket inside the string do not count.
    while (at < size) {
        while (at < size && (isSpace(data[at]) || data[at] == ','))
            ++at;
        if (at >= size || data[at] == ']')
            break;
        const qsizetype start = at;
        int depth = 0;
        bool inString = false;
        for (; at < size; ++at) {
            const char c = data[at];
            if (inString) {
                // Steps over the escaped character, so \" does not end the string.
                if (c == '\\')
                    ++at;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                // A closing bracket at depth zero is the array's own, and ends the last element.
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        // White space before the comma or bracket is not part of the element.
        qsizetype end = at;
        while (end > start && isSpace(data[end - 1]))
            --end;
        elements.push_back(data.mid(start, end - start));
    }
    return elements;
}

Stored read(const UserDefaults& defaults, const QString& key)
{
    Stored stored;
    // A key that was never set is an empty list, not an unreadable one, so the first save has
    // nothing to keep aside.
    if (!defaults.contains(key))
        return stored;
    const std::optional<QByteArray> data = defaults.data(key);
    QJsonParseError error {};
    const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
    if (!data || error.error != QJsonParseError::NoError || !document.isArray()) {
        stored.unreadable = true;
        return stored;
    }
    const QJsonArray array = document.array();
    const std::vector<QByteArray> elements = elementsOf(*data);
    // The split and the parse agree on a valid array; should they not, nothing is kept raw.
    const bool split = elements.size() == static_cast<std::size_t>(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        std::expected<Workspace, QString> record = Workspace::fromJson(array.at(i));
        if (record) {
            stored.records.push_back(std::move(*record));
            continue;
        }
        qCWarning(lcWorkspaces) << "A saved workspace could not be read and is kept as it is:" << record.error();
        if (split)
            stored.unread.push_back(elements[static_cast<std::size_t>(i)]);
    }
    return stored;
}

// Copies the stored value under the first free key of the unreadable ones; an earlier value kept
// there stays.
std::optional<QString> keptAside(UserDefaults& defaults)
{
    QString key = Workspaces::unreadableKey;
    // The plain key is tried first, then the same with -2, -3 and so on.
    for (int n = 2; defaults.contains(key); ++n)
        key = Workspaces::unreadableKey + QLatin1Char('-') + QString::number(n);
    // Copies the value as an object, not as bytes, since what is stored here need not be bytes at
    // all.
    if (!defaults.set(key, defaults.object(Workspaces::defaultsKey)))
        return std::nullopt;
    return key;
}

} // namespace

Workspaces::Workspaces(Prefs& preferences, Names names)
    : m_preferences(preferences)
    , m_names(std::move(names))
{
}

Workspaces::~Workspaces() = default;

std::vector<Workspace> Workspaces::all() const
{
    // Records that did not read are left out here; callers see only the readable ones.
    return read(m_preferences.defaults(), defaultsKey).records;
}

void Workspaces::setAll(std::vector<Workspace> workspaces)
{
    // The C locale's collator compares code units only, so it would not count numbers by value.
    const QLocale locale;
    QCollator collator {locale.language() == QLocale::C ? QLocale(QLocale::English) : locale};
    // Digits compare by value, so "Trip 2" comes before "Trip 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as two differing only in case, keep the order in which they
    // were given.
    std::ranges::stable_sort(workspaces, [&collator](const Workspace& one, const Workspace& other) {
        return collator.compare(one.name, other.name) < 0;
    });

    UserDefaults& defaults = m_preferences.defaults();
    // The caller's list comes from all() and so lacks the unread records; they have to be fetched
    // from the store before it is overwritten.
    const Stored stored = read(defaults, defaultsKey);
    if (stored.unreadable) {
        // Not a list this program wrote: kept aside rather than lost, and not written over when
        // it could not be kept.
        const std::optional<QString> kept = keptAside(defaults);
        if (!kept) {
            qCWarning(lcWorkspaces) << "The saved workspaces could not be read nor kept aside; they stay as they were";
            return;
        }
        qCWarning(lcWorkspaces) << "The saved workspaces could not be read; the value is kept under" << *kept;
    }
    QByteArrayList elements;
    for (const Workspace& workspace : workspaces)
        elements.push_back(QJsonDocument(workspace.toJson()).toJson(QJsonDocument::Compact));
    // Unread elements have no name to sort by and go after the sorted ones. With neither kind, the
    // result is [].
    for (const QByteArray& kept : stored.unread)
        elements.push_back(kept);
    const QByteArray data = '[' + elements.join(',') + ']';
    if (!defaults.set(defaultsKey, data))
        qCWarning(lcWorkspaces) << "The workspaces could not be stored; the saved ones stay as they were";
    m_preferences.notifications().post(QLatin1String(workspacesChanged));
}

// Returns the key that now holds the value, or none when the value was readable or could not be
// copied. The original is removed only after the copy has succeeded; from then on the list reads
// as empty.
std::optional<QString> Workspaces::setUnreadableAside()
{
    UserDefaults& defaults = m_preferences.defaults();
    if (!read(defaults, defaultsKey).unreadable)
        return std::nullopt;
    const std::optional<QString> key = keptAside(defaults);
    if (!key)
        return std::nullopt;
    defaults.remove(defaultsKey);
    m_preferences.notifications().post(QLatin1String(workspacesChanged));
    return key;
}

std::optional<Workspace> Workspaces::named(const QString& name) const
{
    const std::vector<Workspace> stored = all();
    // The exact name wins over one that differs in case, so "Work" and "work" can each be reached
    // when both are stored.
    if (const auto exact = std::ranges::find(stored, name, &Workspace::name); exact != stored.end())
        return *exact;
    const auto folded = std::ranges::find_if(
        stored, [&name](const Workspace& workspace) { return workspace.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (folded != stored.end())
        return *folded;
    return std::nullopt;
}

void Workspaces::save(const Workspace& workspace)
{
    std::vector<Workspace> list = all();
    // Only the exact name is replaced: saving "work" leaves a stored "Work" in place.
    std::erase_if(list, [&workspace](const Workspace& stored) { return stored.name == workspace.name; });
    list.push_back(workspace);
    setAll(std::move(list));
}

Workspaces::RenameResult Workspaces::rename(const QString& name, const QString& newName)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return RenameResult::notRenamed;
    std::vector<Workspace> list = all();
    const auto found = std::ranges::find(list, name, &Workspace::name);
    if (found == list.end())
        return RenameResult::notRenamed;
    // The workspace itself does not count, so a change of case only is a rename.
    const bool inUse = std::ranges::any_of(list, [&](const Workspace& other) {
        // With "work" and "Home" stored, "work" may become "Work", but "home" is refused.
        return other.name != name && other.name.compare(trimmed, Qt::CaseInsensitive) == 0;
    });
    if (inUse)
        return RenameResult::nameInUse;
    // `found` points into `list`, so the name is changed before the list is moved away.
    found->name = trimmed;
    setAll(std::move(list));
    membersRenamed(name, trimmed);
    return RenameResult::renamed;
}

void Workspaces::deleteWorkspace(const QString& name)
{
    std::vector<Workspace> list = all();
    std::erase_if(list, [&name](const Workspace& stored) { return stored.name == name; });
    setAll(std::move(list));
    // The empty new name tells a deletion from a rename.
    membersRenamed(name, std::nullopt);
}

std::string Workspaces::bytesOf(const QString& path) const
{
    // Falls back to the UTF-8 form of the text both when there is no converter and when it gives
    // no bytes for this path.
    if (m_names.pathBytes) {
        if (std::optional<std::string> bytes = m_names.pathBytes(path))
            return std::move(*bytes);
    }
    return path.toStdString();
}

QString Workspaces::help(const Workspace& workspace) const
{
    QStringList lines;
    for (const QStringList& tab : workspace.tabs) {
        QStringList labels;
        for (const QString& path : tab) {
            if (path.isEmpty())
                continue;
            // A folder on a server is labelled with what serverAt gives instead of its own name.
            if (const std::optional<QString> server = m_names.serverAt ? m_names.serverAt(path) : std::nullopt) {
                labels.push_back(*server);
                continue;
            }
            const std::string bytes = bytesOf(path);
            const std::string last = URL::fileURL(bytes, true).lastPathComponent();
            // A path without a last component is shown whole, so its label is not blank.
            labels.push_back(displayString(last.empty() ? bytes : last));
        }
        // A tab with only empty paths still adds its line, so the lines match the tabs one for
        // one.
        lines.push_back(labels.join(QStringLiteral("  |  ")));
    }
    if (workspace.saved)
        lines.push_back(tr("Saved %1", "Tooltip: when the workspace was saved").arg(Format::date(workspace.saved)));
    return lines.join(QLatin1Char('\n'));
}

QString Workspaces::summary(const Workspace& workspace)
{
    const auto count = static_cast<std::int64_t>(workspace.tabs.size());
    QString text = plural(count, tr("%1 tab"), tr("%1 tabs", "plural")).arg(count);
    if (workspace.isDualPane())
        text += QStringLiteral(" · ") + tr("Dual Pane");
    return text;
}

QString Workspaces::list(const QStringList& paths) const
{
    // Empty paths are dropped before counting, so they neither use up a listed line nor add to the
    // number left over.
    QStringList folders;
    for (const QString& path : paths) {
        if (!path.isEmpty())
            folders.push_back(path);
    }
    QStringList lines;
    for (qsizetype i = 0; i < folders.size() && i < listedFolders; ++i)
        lines.push_back(Format::tildePath(URL::fileURL(bytesOf(folders[i]), true)));
    // With three folders beyond the limit the last line says "and 3 more"; at or below the limit
    // the difference is not positive and the line is left out.
    if (const qsizetype more = folders.size() - listedFolders; more > 0)
        lines.push_back(plural(more, tr("and %1 more"), tr("and %1 more", "plural")).arg(more));
    return lines.join(QLatin1Char('\n'));
}

} // namespace vf
