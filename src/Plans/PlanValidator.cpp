/*
 * Turns proposed operations into a plan of enabled steps and of excluded ones that carry their
 * reasons, judging them against the selected items and the disk without changing either. A
 * validation sets up caches for its thread, gives each location a number by its comparison key,
 * and then checks the operations in order, each seeing which places the earlier ones claimed or
 * vacated. Two later passes take out accepted steps that depend on an item that stays or lie
 * inside an item that changes. The order matters: numbers first, then checks, stranded chains,
 * nested steps and last the plan, which moves the records out.
 */
#include "Plans/PlanValidator.h"

#include "Files/CaseRule.h"
#include "Platform/LosslessText.h"
#include "Plans/FlatTables.h"
#include "Plans/PlanBlanks.h"
#include "Plans/PlanExpander.h"
#include "Plans/PlanRecipe.h"
#include "Support/Collation.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QDir>
#include <QHashFunctions>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace vf {

namespace {

using Kind = PlanStep::Kind;

QString tr(const char* text)
{
    return QCoreApplication::translate("PlanValidator", text);
}

QString quoted(const QString& name)
{
    return u'\u201C' + name + u'\u201D';
}

QString lastName(const URL& url)
{
    return losslessText(url.lastPathComponent());
}

// Asks about the entry itself, not what it points to: a link whose target is missing still takes
// up its name.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool exists(const URL& url)
{
    return exists(url.path());
}

// Follows links, unlike exists(): a link to a folder counts as a folder, and a broken link exists
// without being one.
bool isDirectory(const URL& url)
{
    struct stat status {};
    return ::stat(url.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Within one validation each folder's rule is asked once: a plan over thousands of names in one
// folder would otherwise ask the disk for every key. Each location's key is made once too, by its
// raw path: the checks ask for the same keys many times over. Dropped when the call returns.
thread_local std::unordered_map<std::string, bool>* t_folderRules = nullptr;
thread_local std::unordered_map<std::string, QString>* t_keys = nullptr;

// The names of a folder many new names go into, read once: one lstat per name costs more than
// one listing past a few dozen. Byte-exact folders only (a folding one finds other spellings).
struct FolderNames {
    // Lookups made in this folder so far; the count stops once the names are read.
    int asked = 0;
    // Set after a successful reading. For a folder that can't be opened it stays false, and
    // lookups go on with lstat.
    bool read = false;
    NameSet names;
};
// t_lastListing points into this map, whose entries keep their addresses while it grows. It must
// be cleared whenever the map is replaced.
thread_local std::unordered_map<std::string, FolderNames>* t_listings = nullptr;
thread_local FolderNames* t_lastListing = nullptr;
thread_local std::string t_lastListingFolder;

// Gives the current thread a fresh set of caches for as long as this object lives, then puts the
// earlier ones back, so a validation started within another one doesn't mix its answers with the
// outer one's. Not copyable, because the thread's pointers refer to the members of this very
// object.
class FolderRules {
public:
    FolderRules()
        : m_previous(t_folderRules),
          m_previousKeys(t_keys),
          m_previousListings(t_listings)
    {
        t_folderRules = &m_rules;
        t_keys = &m_keys;
        t_listings = &m_listings;
        // Still points into the earlier map, if there was one, and would answer from that
        // validation's names.
        t_lastListing = nullptr;
    }
    ~FolderRules()
    {
        t_folderRules = m_previous;
        t_keys = m_previousKeys;
        t_listings = m_previousListings;
        // The listing it points to goes away with this object's map.
        t_lastListing = nullptr;
    }
    FolderRules(const FolderRules&) = delete;
    FolderRules& operator=(const FolderRules&) = delete;

private:
    std::unordered_map<std::string, bool> m_rules;
    std::unordered_map<std::string, QString> m_keys;
    std::unordered_map<std::string, FolderNames> m_listings;
    std::unordered_map<std::string, bool>* m_previous;
    std::unordered_map<std::string, QString>* m_previousKeys;
    std::unordered_map<std::string, FolderNames>* m_previousListings;
};

// A folder that does not exist yet will look names up as the nearest existing one does: new
// folders inherit the casefold flag, and a volume's rule holds throughout it.
bool askFoldsInside(std::string folder)
{
    struct stat status {};
    while (folder != "/" && ::stat(folder.c_str(), &status) != 0)
        folder = parentOf(folder);
    return CaseRule::foldsNames(folder);
}

// Works without a cache too, asking the disk directly, as key() and isInside() can be called
// outside a validation. Within one, the first answer for a folder stands until the end.
bool foldsInside(const std::string& folder)
{
    if (!t_folderRules)
        return askFoldsInside(folder);
    if (const auto known = t_folderRules->find(folder); known != t_folderRules->end())
        return known->second;
    return t_folderRules->emplace(folder, askFoldsInside(folder)).first->second;
}

// The first 64 lookups in a folder go by lstat; the 65th reads the listing and later ones are
// answered from it.
constexpr int kListFolderAfter = 64;

// Takes the names as raw bytes, hidden ones included. When the folder can't be opened, `names`
// stays as it was and the caller falls back to lstat.
bool readNames(const std::string& folder, NameSet& names)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    while (const dirent* entry = ::readdir(listing))
        names.insert(entry->d_name);
    ::closedir(listing);
    return true;
}

// parentOf without a copy, for a path without trailing slashes.
std::string_view parentView(std::string_view path)
{
    // "/a/b" gives "/a", "/a" gives "/", "/a//b" gives "/a", and a bare name gives an empty view.
    // The result points into `path` and lives no longer than its bytes do.
    if (path == "/")
        return path;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    std::string_view folder = path.substr(0, slash == 0 ? 1 : slash);
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return folder;
}

// Whether anything is at the path, for the new names of a plan: answered from the folder's
// names once many names go into one byte-exact folder, else by lstat.
bool nameTaken(const URL& url)
{
    // A file location's path is its stored bytes: read in place, copied only for an lstat.
    std::string decoded;
    std::string_view path = url.rawPath();
    // Either way `path` is a view: into the location's own bytes or into `decoded`, which is
    // declared outside this block so that it outlives the view.
    if (!url.isFileURL()) {
        decoded = url.path();
        path = decoded;
    }
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (!t_listings)
        return exists(std::string(path));
    // A batch's names go into one folder: the last one asked is asked again.
    const std::string_view folder = parentView(path);
    // The folder text is stored before the lookup because the view points into the caller's path;
    // the stored copy serves as the key and for the comparison next time.
    if (!t_lastListing || t_lastListingFolder != folder) {
        t_lastListingFolder.assign(folder);
        t_lastListing = &(*t_listings)[t_lastListingFolder];
    }
    FolderNames& known = *t_lastListing;
    // The order of the tests matters. A folder already read is not counted further, and its case
    // rule, which may need the disk, is asked after the cheap count has passed the limit.
    if (!known.read && ++known.asked > kListFolderAfter && !foldsInside(t_lastListingFolder))
        known.read = readNames(t_lastListingFolder, known.names);
    if (!known.read)
        return exists(std::string(path));
    // Compares the bytes after the last slash, which is exact in a folder that keeps case.
    return known.names.contains(path.substr(path.find_last_of('/') + 1));
}

// Empty pieces are dropped, so "//a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The number of names components() finds, without making them.
std::size_t componentCount(std::string_view path)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/'))
            ++count;
    }
    return count;
}

URL standardized(const URL& url)
{
    return url.lexicallyStandardized();
}

// Whether standardized() gives the location back as it is, decided as URL decides it: the
// validator asks this of every item, and would otherwise copy each location to learn it.
bool isStandard(const URL& url)
{
    const std::string& raw = url.rawPath();
    if (!url.isFileURL() || raw.empty() || raw == "/")
        return true;
    std::string_view path = raw;
    if (path.back() == '/')
        path.remove_suffix(1);
    if (path.size() < 2 || path.front() != '/')
        return false;
    // Runs while start is at most the size, not below it, to catch a second trailing slash. One
    // was removed above, so "/a/b/" passes, but "/a/b//" leaves "/a/b/", whose last piece is empty
    // and fails. "/a/./b" and "/a/../b" fail on their middle piece.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The platform's extension rule on a name: after the last dot, none for ".bashrc" or "a.".
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 || dot + 1 == name.size() ? QString() : name.mid(dot + 1);
}

QString lowered(const QString& text)
{
    return apply(PlanRecipe::NameTransform::lowercase, text);
}

// The name's extension (as extensionOf finds it) is exactly `extension`, without copying it.
bool sameExtension(const QString& name, const QString& extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && dot + 1 < name.size() && QStringView(name).mid(dot + 1) == extension;
}

// Strips spaces and quotation marks in whatever order they come, from both ends but not from the
// middle. Text made of nothing else becomes empty, which resolveFolder refuses.
QString trimmedQuotes(const QString& text)
{
    static constexpr QStringView set = u" \"'\u201C\u201D\u2018\u2019";
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && set.contains(text.at(start)))
        ++start;
    while (end > start && set.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// An unset or empty HOME falls back to Qt's answer. absoluteFolder uses the result both to expand
// "~" and to write a path back in its "~" form, so the two must agree.
QString homePath()
{
    const char* home = std::getenv("HOME");
    return home && *home ? losslessText(home) : QDir::homePath();
}

// Needs the path to exist. When it can't be resolved, the location comes back as it was, and the
// comparison in resolveFolder then goes by the unresolved path.
URL resolvedLinks(const URL& url)
{
    char buffer[PATH_MAX];
    if (::realpath(url.path().c_str(), buffer) == nullptr)
        return url;
    return URL::fileURL(std::string_view(buffer), true);
}

// An absolute folder is accepted when it lies inside the base or when the request itself mentions
// it, in the form proposed, as a full path or with "~". With the home /home/u, the proposal
// "/home/u/Docs" passes for a request that says "~/Docs", and "~/Docs" passes for one that says
// "/home/u/Docs".
std::expected<URL, PlanValidator::Problem> absoluteFolder(const QString& text, const URL& base,
                                                          const QString& instruction)
{
    const QString home = homePath();
    const QString expanded = text.startsWith(u'~') ? home + text.mid(1) : text;
    // Standardized before it is judged, so the tests below and the caller see the same final path.
    const URL folder = standardized(URL::fileURL(bytesOfLossless(expanded), true));
    const QString full = losslessText(folder.path());
    const bool underHome = full.startsWith(home + u'/');
    const bool named = PlanValidator::names(instruction, text) || PlanValidator::names(instruction, full)
        || PlanValidator::isInside(folder, base)
        || (underHome && PlanValidator::names(instruction, u'~' + full.mid(home.size())));
    if (!named)
        return std::unexpected(PlanValidator::Problem{
            tr("Outside %1 and not named in your request").arg(quoted(lastName(base)))});
    return folder;
}

// Builds a folder path below the base, one piece at a time. Empty pieces are skipped, so "a//b"
// equals "a/b", and blanks around a piece are cut before the tests, so " .. " can't pass as a
// name. A piece that is nothing but blanks becomes empty and nameProblem refuses it.
std::expected<URL, PlanValidator::Problem> relativeFolder(const QString& text, const URL& base)
{
    std::vector<QString> parts;
    for (const QString& part : text.split(u'/', Qt::SkipEmptyParts))
        parts.push_back(trimmedBlanks(part));
    // Runs over all the pieces before the name rules do. nameProblem would refuse these two as
    // well, but with a message that says nothing about going up.
    for (const QString& part : parts)
        if (part == u".." || part == u".")
            return std::unexpected(PlanValidator::Problem{tr("Folder paths can\u2019t go up a level")});
    for (const QString& part : parts)
        if (const auto problem = PlanValidator::nameProblem(part))
            return std::unexpected(PlanValidator::Problem{*problem});
    URL folder = standardized(base);
    for (const QString& part : parts)
        folder = folder.appendingPathComponent(bytesOfLossless(part), true);
    return standardized(folder);
}

// ---------------------------------------------------------------------------------------------

// The keys of one validation's locations. Items of one folder share its facts: the folder's own
// key, its plain text and whether names in it fold are found once, and a name's key is the
// folder's joined to the name, as PlanValidator::key would make it from the whole path.
class Locations {
public:
    int id(const URL& url) { return m_table.intern(text(url)); }
    // Looks up without adding: a location that has no number yet gives a negative result, which
    // changedFolder relies on.
    int find(const URL& url) { return m_table.find(text(url)); }
    // The number of `name` inside the standard folder path `folder`; the name must be one
    // plain piece of a path (no "/", not "." or "..").
    int childID(std::string_view folder, std::string_view name)
    {
        // Joined by the same function as in text(), so a new name and an item already at that path
        // get one number. claim() depends on this to recognize a destination that another item
        // vacates.
        return m_table.intern(joinedKey(folderAt(folder), losslessText(name)));
    }
    static bool isPlainName(std::string_view name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
            && name.find('\0') == std::string_view::npos;
    }

private:
    struct Folder {
        QString key;     // "" for "/": its names join as "/name"
        // The path as written, used when names in the folder keep their case. Empty for "/" too,
        // so that its names join as "/name".
        QString plain;
        bool folds = false;
    };

    // Must give the same text as PlanValidator::key, since the two are mixed in one table.
    // Locations that don't split into a folder and a name, such as "/" or one that isn't a file,
    // are handed to that function whole.
    QString text(const URL& url)
    {
        if (!url.isFileURL())
            return PlanValidator::key(url);
        // The standard path, copied only when it must be made.
        std::string made;
        std::string_view path = url.rawPath();
        if (isStandard(url)) {
            while (path.size() > 1 && path.back() == '/')
                path.remove_suffix(1);
        } else {
            // `made` holds the bytes that `path` views from here on, so it has to outlive the rest
            // of the function.
            made = standardized(url).path();
            path = made;
        }
        const std::size_t slash = path.rfind('/');
        if (path.size() < 2 || slash == std::string::npos || path.front() != '/')
            return PlanValidator::key(url);
        const std::string_view parent = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
        return joinedKey(folderAt(parent), losslessText(std::string_view(path).substr(slash + 1)));
    }

    static QString joinedKey(const Folder& folder, const QString& name)
    {
        QString out;
        out.reserve(folder.key.size() + name.size() + 1);
        // A folder that keeps case stops the folding at itself, so its path goes in as written; in
        // a folding folder the path goes in as its key. If names fold from /Disk down,
        // "/Disk/Photo" gives "/Disk/photo"; if they don't, it stays "/Disk/Photo".
        out += folder.folds ? folder.key : folder.plain;
        out += u'/';
        out += folder.folds ? lowered(name) : name;
        return out;
    }

    const Folder& folderAt(std::string_view path)
    {
        // Neighbouring items mostly share a folder, so the last one is compared first and the map
        // is searched when it differs. The reference returned stays good for the life of this
        // object.
        if (m_last && m_lastPath == path)
            return *m_last;
        m_lastPath.assign(path);
        auto [found, made] = m_folders.try_emplace(m_lastPath);
        // "/" skips this and keeps empty texts, or its names would join as "//name". Its case rule
        // is still asked below.
        if (made && path != "/") {
            found->second.key = PlanValidator::key(URL::fileURL(m_lastPath, true));
            found->second.plain = losslessText(m_lastPath);
        }
        if (made)
            found->second.folds = foldsInside(m_lastPath);
        m_last = &found->second;
        return *m_last;
    }

    KeyTable m_table;
    std::unordered_map<std::string, Folder> m_folders;   // nodes: m_last stays valid
    std::string m_lastPath;
    const Folder* m_last = nullptr;
};

// One call's working record. Every location is known by the number of its key; each step keeps
// the numbers of its source and destination.
class Validation {
public:
    Validation(const QString& instruction, const std::vector<PlanItem>& items, const URL& baseFolder,
               bool keepExtensions);

    // The number of an operation's location; the operations of a batch name the items in order,
    // and those share the item's number.
    int operationID(const ProposedOperation& operation, std::size_t position);
    void vacate(int id) { m_vacated.insert(id); }
    void reserve(std::size_t operations) { m_steps.reserve(operations); }
    void check(const ProposedOperation& operation, int id);
    void strandChains(const std::vector<ProposedOperation>& operations, const std::vector<int>& ids);
    void excludeStepsInsideChangedItems();
    Plan plan(Plan::Source source, const QString& interpretation);

private:
    // The numbers travel with the step so that the later passes compare integers instead of paths.
    // -1 stands for no number: a new folder has no source, a step to the Trash has no destination,
    // and a refused step records no destination number even when its step shows one.
    struct Checked {
        PlanStep step;
        int source = -1;
        int destination = -1;
    };

    void rename(int id, const URL& url, const QString& to);
    void move(int id, const URL& url, const QString& into);
    void createFolder(const QString& text);
    void trash(int id, const URL& url);

    const PlanItem* item(int id, const URL& url, Kind kind);
    void claim(Kind kind, const PlanItem& item, int itemID, URL destination, int destinationID,
               std::optional<QString> note);
    // The folder path of a standard file location, when it has one; its URL is then m_folderURL.
    std::optional<std::string_view> plainFolderOf(const URL& item);
    void needFolder(const URL& folder);
    void refuse(Kind kind, int sourceID, std::optional<URL> source, std::optional<URL> destination, const QString& problem);
    void run(Kind kind, int sourceID, std::optional<URL> source, int destinationID, std::optional<URL> destination,
             std::optional<QString> note);
    int changedFolder(const std::vector<int>& sources, const URL& start);

    // Held by reference, as are the items below: both must outlive the validation.
    const QString& m_instruction;
    const std::vector<PlanItem>& m_items;
    bool m_keepExtensions;
    URL m_base;
    Locations m_locations;
    std::vector<int> m_itemIDs;       // by item
    std::vector<int> m_itemOfKey;     // by key: the first item with it, or -1
    std::vector<Checked> m_steps;
    std::vector<Checked> m_excluded;
    // Items that some operation has already addressed, whether it was accepted or not.
    KeyFlags m_touched;
    // Destinations of accepted renames and moves; no two steps may share one.
    KeyFlags m_claimed;
    // Places whose item leaves, or is expected to. Such a place may be taken although something is
    // still there on the disk.
    KeyFlags m_vacated;
    std::vector<URL> m_newFolders;
    // Shared by accepted and refused steps, so an identifier is unique across both lists of the
    // plan.
    int m_nextID = 0;
    // The folder last split off by plainFolderOf, with its location below. The view that function
    // returns points into this string and holds until it is called for another folder.
    std::string m_folderPath;
    URL m_folderURL;
    bool m_haveFolderURL = false;
};

Validation::Validation(const QString& instruction, const std::vector<PlanItem>& items, const URL& baseFolder,
                       bool keepExtensions)
    : m_instruction(instruction)
    , m_items(items)
    , m_keepExtensions(keepExtensions)
    , m_base(standardized(baseFolder))
{
    m_itemIDs.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int id = m_locations.id(items[i].url);
        m_itemIDs.push_back(id);
        // Key numbers serve directly as positions in this table, so it grows to fit the number and
        // fills the gap with -1.
        if (std::size_t(id) >= m_itemOfKey.size())
            m_itemOfKey.resize(std::size_t(id) + 1, -1);
        // When two items have one key, the first keeps the place and operations on that key find
        // it.
        if (m_itemOfKey[std::size_t(id)] < 0)
            m_itemOfKey[std::size_t(id)] = int(i);
    }
}

int Validation::operationID(const ProposedOperation& operation, std::size_t position)
{
    const URL* url = std::visit(
        [](const auto& op) -> const URL* {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, ProposedOperation::CreateFolder>)
                return nullptr;
            else
                return &op.url;
        },
        operation.operation);
    // A new folder has no item. The -1 returned here must not be used as a position; createFolder
    // never receives it.
    if (!url)
        return -1;
    // Saves making the key again when the batch follows the order of the items. The location is
    // compared too, so a batch in another order, or one that skips items, gets its number by the
    // key instead.
    if (position < m_itemIDs.size() && m_items[position].url == *url)
        return m_itemIDs[position];
    return m_locations.id(*url);
}

// Records the refusal and nothing else: no destination is claimed and no source vacated, so the
// item goes on blocking its name for later operations.
void Validation::refuse(Kind kind, int sourceID, std::optional<URL> source, std::optional<URL> destination,
                        const QString& problem)
{
    m_excluded.push_back(Checked{PlanStep{m_nextID++, kind, std::move(source), std::move(destination), false, problem,
                                          std::nullopt},
                                 sourceID, -1});
}

void Validation::run(Kind kind, int sourceID, std::optional<URL> source, int destinationID,
                     std::optional<URL> destination, std::optional<QString> note)
{
    m_steps.push_back(Checked{PlanStep{m_nextID++, kind, std::move(source), std::move(destination), true, std::nullopt,
                                       std::move(note)},
                              sourceID, destinationID});
}

void Validation::check(const ProposedOperation& operation, int id)
{
    std::visit(
        [this, id](const auto& op) {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, ProposedOperation::Rename>)
                rename(id, op.url, op.to);
            else if constexpr (std::is_same_v<Op, ProposedOperation::Move>)
                move(id, op.url, op.into);
            else if constexpr (std::is_same_v<Op, ProposedOperation::CreateFolder>)
                createFolder(op.path);
            else
                trash(id, op.url);
        },
        operation.operation);
}

// The common entry check for operations on an item. It returns the selected item, or records a
// refusal and returns null, after which the caller must stop.
const PlanItem* Validation::item(int id, const URL& url, Kind kind)
{
    // An operation may name a location that isn't selected. Its number was then handed out after
    // the table was built and can lie past its end.
    const int found = std::size_t(id) < m_itemOfKey.size() ? m_itemOfKey[std::size_t(id)] : -1;
    if (found < 0) {
        refuse(kind, id, url, std::nullopt, tr("Not part of the selection"));
        return nullptr;
    }
    // The first operation on an item uses up its turn even if it is later refused or changes
    // nothing: a second one for the same item is refused here.
    if (!m_touched.insert(id)) {
        refuse(kind, id, url, std::nullopt, tr("Already changed by another step"));
        return nullptr;
    }
    return &m_items[std::size_t(found)];
}

void Validation::rename(int id, const URL& url, const QString& to)
{
    const PlanItem* selected = item(id, url, Kind::rename);
    if (!selected)
        return;
    // A proposal that is the name as it stands changes nothing, even when the name itself
    // would not pass the trimming and the name rules below.
    if (to == selected->name)
        return;
    // Blanks at the ends are cut before the extension is looked at, or "a.txt " would seem to have
    // another extension and get a second one.
    QString name = to.trimmed();
    std::optional<QString> note;
    const QString old = selected->ext();
    // The same text lowercases the same: most new names keep the very extension.
    if (m_keepExtensions && !old.isEmpty() && !sameExtension(name, old)
        && lowered(extensionOf(name)) != lowered(old)) {
        name += u'.' + old;
        note = tr("Kept the .%1 extension").arg(old);
    }
    // Tested after the extension is put back, since that can make a name too long. The comparison
    // after it is needed for the same reason: "beach" proposed for "beach.JPG" ends up as the old
    // name and is dropped without a step.
    if (const auto problem = PlanValidator::nameProblem(name)) {
        refuse(Kind::rename, id, url, std::nullopt, *problem);
        return;
    }
    // Linux names are bytes: two Unicode forms of one text are two names.
    if (name == selected->name)
        return;
    const std::string bytes = bytesOfLossless(name);
    std::optional<URL> made;
    // Points at the item's own location when that is standard already; otherwise `made` holds the
    // standardized copy and must live as long as the reference.
    const URL& source = isStandard(selected->url) ? selected->url : made.emplace(standardized(selected->url));
    if (const std::optional<std::string_view> folder = plainFolderOf(source); folder && Locations::isPlainName(bytes)) {
        // The quick way for an ordinary file path: the key is joined from the folder's cached
        // facts, and m_folderURL was set for this folder by the call just above. The slower way
        // below builds the whole location first and must arrive at the same number.
        const int destinationID = m_locations.childID(*folder, bytes);
        claim(Kind::rename, *selected, id, m_folderURL.appendingPathComponent(bytes, selected->isFolder),
              destinationID, std::move(note));
        return;
    }
    URL destination = source.deletingLastPathComponent().appendingPathComponent(bytes, selected->isFolder);
    const int destinationID = m_locations.id(destination);
    claim(Kind::rename, *selected, id, std::move(destination), destinationID, std::move(note));
}

// Splits the folder from a path that is already standard; the caller sees to that. "/a/b/" gives
// "/a" and "/a" gives "/". The root itself, a relative path and a location that isn't a file give
// nothing.
std::optional<std::string_view> Validation::plainFolderOf(const URL& item)
{
    if (!item.isFileURL())
        return std::nullopt;
    std::string_view path = item.rawPath();
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (path.size() < 2 || slash == std::string_view::npos || path.front() != '/')
        return std::nullopt;
    const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    // The folder's location as deletingLastPathComponent makes it, made once for its items.
    if (!m_haveFolderURL || m_folderPath != folder) {
        m_folderPath.assign(folder);
        m_folderURL = URL::fileURL(m_folderPath, true);
        m_haveFolderURL = true;
    }
    return std::string_view(m_folderPath);
}

void Validation::move(int id, const URL& url, const QString& into)
{
    const PlanItem* selected = item(id, url, Kind::move);
    if (!selected)
        return;
    const auto resolved = PlanValidator::resolveFolder(into, m_base, m_instruction);
    if (!resolved) {
        refuse(Kind::move, id, selected->url, std::nullopt, resolved.error().message);
        return;
    }
    const URL& folder = *resolved;
    const QString folderKey = PlanValidator::key(folder);
    // Compared by key, so another spelling of the item's present folder counts as that folder
    // where names fold. The move would change nothing and leaves no step.
    if (folderKey == PlanValidator::key(standardized(selected->url).deletingLastPathComponent()))
        return;
    // Moving /a/b into /a/b or into /a/b/c would put the folder beneath itself. An item that isn't
    // a folder can't run into this.
    if (selected->isFolder
        && (folderKey == PlanValidator::key(selected->url) || PlanValidator::isInside(folder, selected->url))) {
        refuse(Kind::move, id, selected->url, folder, tr("A folder can\u2019t go inside itself"));
        return;
    }
    // A folder that doesn't exist yet passes and is planned by needFolder. A link passes if it
    // leads to a folder.
    if (exists(folder) && !isDirectory(folder)) {
        refuse(Kind::move, id, selected->url, folder,
               tr("%1 is a file, not a folder").arg(quoted(lastName(folder))));
        return;
    }
    needFolder(folder);
    URL destination = folder.appendingPathComponent(selected->url.lastPathComponent(), selected->isFolder);
    const int destinationID = m_locations.id(destination);
    claim(Kind::move, *selected, id, std::move(destination), destinationID, std::nullopt);
}

void Validation::createFolder(const QString& text)
{
    const auto resolved = PlanValidator::resolveFolder(text, m_base, m_instruction);
    if (!resolved) {
        refuse(Kind::createFolder, -1, std::nullopt, std::nullopt, resolved.error().message);
        return;
    }
    // A folder that is already there needs no step and gives no message either.
    if (!exists(*resolved))
        needFolder(*resolved);
    else if (!isDirectory(*resolved))
        refuse(Kind::createFolder, -1, std::nullopt, *resolved,
               tr("A file named %1 exists").arg(quoted(lastName(*resolved))));
}

void Validation::trash(int id, const URL& url)
{
    const PlanItem* selected = item(id, url, Kind::trash);
    if (!selected)
        return;
    // Later operations may take the place, earlier ones could not: trashing "a" and then renaming
    // "b" to "a" is accepted, while in the reverse order the rename is refused.
    m_vacated.insert(id);
    run(Kind::trash, id, selected->url, -1, std::nullopt, std::nullopt);
}

// The one place where renames and moves get their destination. The first to ask for a name gets
// it; whatever comes later with the same key is refused, even if the name is free on the disk.
void Validation::claim(Kind kind, const PlanItem& item, int itemID, URL destination, int k,
                       std::optional<QString> note)
{
    if (m_claimed.contains(k)) {
        refuse(kind, itemID, item.url, destination, tr("Same name as another item in this plan"));
        return;
    }
    // A destination is open if nothing is there, if what is there is the item itself (a change of
    // case in a folding folder), or if the item there leaves. Renaming "b" to "c" and then "a" to
    // "b" passes by the last rule, since the first step vacated "b".
    if (!nameTaken(destination) || PlanValidator::sameItem(destination, item.url) || m_vacated.contains(k)) {
        m_claimed.insert(k);
        m_vacated.insert(itemID);
        run(kind, itemID, item.url, k, std::move(destination), std::move(note));
        return;
    }
    refuse(kind, itemID, item.url, destination, tr("Would replace %1").arg(quoted(lastName(destination))));
}

void Validation::needFolder(const URL& folder)
{
    std::vector<URL> found;
    const QString baseKey = PlanValidator::key(m_base);
    URL current = standardized(folder);
    // Climbs from the wanted folder to the nearest one that exists, or to the base, and puts each
    // missing one in front of those found before. For the base /b and the folder /b/x/y with
    // neither there, the list is /b/x, /b/x/y: a parent comes before its child. The base itself is
    // never added.
    while (!exists(current)) {
        if (!PlanValidator::isInside(current, m_base) || PlanValidator::key(current) == baseKey)
            break;
        found.insert(found.begin(), current);
        current = current.deletingLastPathComponent();
    }
    // Several moves may need the same folder or parent; it gets one step.
    for (const URL& each : found)
        if (std::find(m_newFolders.begin(), m_newFolders.end(), each) == m_newFolders.end())
            m_newFolders.push_back(each);
}

// Needed after renames were checked with their sources vacated in advance. If one of those renames
// wasn't accepted, its item stays where it is, and a step that counted on its place can't run.
// That step's own item then stays as well, which may strand another. Takes the numbers of the
// operations in the operations' order.
void Validation::strandChains(const std::vector<ProposedOperation>& operations, const std::vector<int>& ids)
{
    // By key: the accepted step that goes there, or -1. It grows at least twofold, so that rising
    // numbers don't resize it at every step.
    std::vector<int> byDestination;
    KeyFlags sources;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (const int k = m_steps[i].destination; m_steps[i].step.destination && k >= 0) {
            if (std::size_t(k) >= byDestination.size())
                byDestination.resize(std::max<std::size_t>(std::size_t(k) + 1, byDestination.size() * 2), -1);
            if (byDestination[std::size_t(k)] < 0)
                byDestination[std::size_t(k)] = int(i);
        }
        if (m_steps[i].step.source)
            sources.insert(m_steps[i].source);
    }
    std::vector<int> work;
    // Starts from the renames without an accepted step, whether they were refused or changed
    // nothing: either way their items keep their names.
    for (std::size_t i = 0; i < operations.size(); ++i)
        if (std::holds_alternative<ProposedOperation::Rename>(operations[i].operation) && !sources.contains(ids[i]))
            work.push_back(ids[i]);
    std::vector<std::uint8_t> marked(m_steps.size(), 0);
    bool any = false;
    // Say "a" goes to "b" and "b" to "c", but the rename of "c" was refused. "c" is taken first
    // and hits the step from "b"; that puts "b" on the list, which hits the step from "a". Nothing
    // goes to "a", so the walk ends there.
    while (!work.empty()) {
        const int k = work.back();
        work.pop_back();
        const int hit = std::size_t(k) < byDestination.size() ? byDestination[std::size_t(k)] : -1;
        // A step already marked is not followed again, so the walk ends even when the renames form
        // a ring.
        if (hit >= 0 && !std::exchange(marked[std::size_t(hit)], 1)) {
            any = true;
            work.push_back(m_steps[std::size_t(hit)].source);
        }
    }
    if (!any)
        return;
    std::vector<Checked> kept;
    kept.reserve(m_steps.size());
    for (std::size_t position = 0; position < m_steps.size(); ++position) {
        Checked& checked = m_steps[position];
        if (!marked[position]) {
            kept.push_back(std::move(checked));
            continue;
        }
        PlanStep& step = checked.step;
        step.isEnabled = false;
        step.problem = tr("Would replace %1, which keeps its name").arg(quoted(lastName(*step.destination)));
        step.note.reset();
        m_excluded.push_back(std::move(checked));
    }
    // Positions in m_steps change here, so a table of positions built before this point is no
    // longer valid.
    m_steps = std::move(kept);
}

// The step whose source is `start` or the nearest folder above it short of "/", or -1.
int Validation::changedFolder(const std::vector<int>& sources, const URL& start)
{
    // Goes by the numbers already given: a folder that has none can't be the source of a step, and
    // the walk moves on to its parent.
    URL current = start;
    for (std::string path = current.path(); path != "/" && !path.empty(); path = current.path()) {
        const int k = m_locations.find(current);
        if (k >= 0 && std::size_t(k) < sources.size() && sources[std::size_t(k)] >= 0)
            return sources[std::size_t(k)];
        current = current.deletingLastPathComponent();
    }
    return -1;
}

// A step inside an item that the plan also renames, moves or trashes may no longer find its path
// when it runs, and the same goes for a move into such a folder. These steps are excluded and the
// step on the outer item is kept. With a rename of /b/x and a trashing of /b/x/n, the second is
// taken out.
void Validation::excludeStepsInsideChangedItems()
{
    std::vector<int> sources;   // by key: the first step changing it
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const Checked& checked = m_steps[i];
        if (checked.step.kind == Kind::createFolder || !checked.step.source)
            continue;
        if (std::size_t(checked.source) >= sources.size())
            sources.resize(std::max<std::size_t>(std::size_t(checked.source) + 1, sources.size() * 2), -1);
        if (sources[std::size_t(checked.source)] < 0)
            sources[std::size_t(checked.source)] = int(i);
    }
    // Items share their folders: each folder's answer is found once.
    std::unordered_map<std::string, int> byFolder;
    std::string lastFolder;
    int lastHit = -1;
    bool haveLast = false;
    const auto insideChanged = [&](const URL& item) {
        // Starts at the item's folder, not at the item: the item is itself a source of a step and
        // would be found at once.
        const URL from = standardized(item).deletingLastPathComponent();
        if (!from.isFileURL())
            return changedFolder(sources, from);
        std::string folder = from.path();
        if (haveLast && folder == lastFolder)
            return lastHit;
        // -1 is also the valid answer for "no changed folder above", so whether the entry is new
        // decides if the walk is needed, not its value.
        const auto [found, made] = byFolder.try_emplace(folder, -1);
        if (made)
            found->second = changedFolder(sources, from);
        haveLast = true;
        lastFolder = std::move(folder);
        lastHit = found->second;
        return lastHit;
    };
    std::vector<int> hits(m_steps.size(), -1);
    bool any = false;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const PlanStep& step = m_steps[i].step;
        int hit = -1;
        // A move can fail at either end, so its destination folder is looked at first, then its
        // source like that of other steps.
        if (step.kind == Kind::move && step.destination) {
            hit = changedFolder(sources, standardized(step.destination->deletingLastPathComponent()));
            // A step must not be excluded on account of its own item.
            if (hit >= 0 && step.source && *m_steps[std::size_t(hit)].step.source == *step.source)
                hit = -1;
        }
        if (hit < 0 && step.kind != Kind::createFolder && step.source)
            hit = insideChanged(*step.source);
        // Hits are found against the full list before anything is removed. If /a, /a/b and /a/b/c
        // all have steps, the inner two are both excluded, and the last one names /a/b, the
        // nearest.
        hits[i] = hit;
        any = any || hit >= 0;
    }
    if (!any)
        return;
    // The messages are made for all steps before the loop below moves any of them out: the step a
    // message names may come earlier in the list and would be gone by then.
    std::vector<QString> problems(m_steps.size());
    for (std::size_t i = 0; i < m_steps.size(); ++i)
        if (hits[i] >= 0)
            problems[i] = tr("%1 is changed by this plan too")
                              .arg(quoted(lastName(*m_steps[std::size_t(hits[i])].step.source)));
    std::vector<Checked> kept;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (hits[i] < 0) {
            kept.push_back(std::move(m_steps[i]));
            continue;
        }
        PlanStep& step = m_steps[i].step;
        step.isEnabled = false;
        step.problem = std::move(problems[i]);
        step.note.reset();
        m_excluded.push_back(std::move(m_steps[i]));
    }
    m_steps = std::move(kept);
}

Plan Validation::plan(Plan::Source source, const QString& interpretation)
{
    // The sort is stable, so folders that compare as equal stay in the order in which needFolder
    // found them.
    std::stable_sort(m_newFolders.begin(), m_newFolders.end(), [](const URL& a, const URL& b) {
        return Collation::localizedStandardCompare(losslessText(a.path()), losslessText(b.path())) < 0;
    });
    std::vector<PlanStep> steps;
    steps.reserve(m_newFolders.size() + m_steps.size());
    // New folders lead the list, ahead of the steps that go into them, but are numbered after
    // everything else: with 0 to 2 already given out, two folders get 3 and 4.
    for (const URL& folder : m_newFolders)
        steps.push_back(PlanStep{m_nextID + static_cast<int>(steps.size()), Kind::createFolder, std::nullopt, folder,
                                 true, std::nullopt, std::nullopt});
    // Collected from both lists, and before the steps are moved out of them.
    KeyFlags changed;
    for (const auto* list : {&m_steps, &m_excluded})
        for (const Checked& checked : *list)
            if (checked.step.source)
                changed.insert(checked.source);
    for (Checked& checked : m_steps)
        steps.push_back(std::move(checked.step));
    std::vector<PlanStep> excluded;
    excluded.reserve(m_excluded.size());
    for (Checked& checked : m_excluded)
        excluded.push_back(std::move(checked.step));
    // Counts the items that appear in neither list. A refused item is therefore not unaffected,
    // while one whose proposal was the name it already has is.
    const auto unaffected = std::count_if(m_itemIDs.begin(), m_itemIDs.end(),
                                          [&](int id) { return !changed.contains(id); });
    return Plan{m_instruction, source, interpretation, m_base, std::move(steps), std::move(excluded),
                static_cast<int>(unaffected)};
}

} // namespace

// ---------------------------------------------------------------------------------------------

Plan PlanValidator::validate(const std::vector<ProposedOperation>& operations, const PlanGenerator::Request& request,
                             Plan::Source source, const QString& interpretation, bool allowChains, bool keepExtensions)
{
    return validate(operations, request.instruction, request.items, request.baseFolder, source, interpretation,
                    allowChains, keepExtensions);
}

Plan PlanValidator::validate(const std::vector<ProposedOperation>& operations, const QString& instruction,
                             const std::vector<PlanItem>& items, const URL& baseFolder, Plan::Source source,
                             const QString& interpretation, bool allowChains, bool keepExtensions)
{
    // Declared before the validation, so the caches are there when its constructor makes the first
    // keys and go away after it.
    const FolderRules rules;
    Validation validation(instruction, items, baseFolder, keepExtensions);
    validation.reserve(operations.size());
    std::vector<int> ids;
    ids.reserve(operations.size());
    // All the numbers are made before the first check, as the vacating below and strandChains need
    // them by the position of the operation.
    for (std::size_t i = 0; i < operations.size(); ++i)
        ids.push_back(validation.operationID(operations[i], i));
    // Marks the sources of all renames as leaving before any is checked, so that "a" to "b" and
    // "b" to "a" can both pass. Without it the first would be refused because "b" is still there.
    // The assumption can prove wrong, which strandChains then corrects.
    if (allowChains)
        for (std::size_t i = 0; i < operations.size(); ++i)
            if (std::holds_alternative<ProposedOperation::Rename>(operations[i].operation))
                validation.vacate(ids[i]);
    for (std::size_t i = 0; i < operations.size(); ++i)
        validation.check(operations[i], ids[i]);
    if (allowChains)
        validation.strandChains(operations, ids);
    // Runs after the stranded steps are gone: an item that stays as it is must not cause steps
    // inside it to be excluded.
    validation.excludeStepsInsideChangedItems();
    return validation.plan(source, interpretation);
}

Plan PlanValidator::validate(const PlanRecipe& expanding, const PlanGenerator::Request& request, Plan::Source source)
{
    const PlanExpander::Output expanded = PlanExpander::expand(expanding, request.items, request.baseFolder);
    Plan plan = validate(expanded.operations, request, source, expanding.title());
    // The first number above those in both lists, or 0 for an empty plan, so the skipped items
    // added below don't repeat an identifier.
    int next = 0;
    for (const auto* list : {&plan.steps, &plan.excluded})
        for (const PlanStep& step : *list)
            next = std::max(next, step.id + 1);
    const Kind kind = std::holds_alternative<PlanRecipe::Rename>(expanding.action) ? Kind::rename
        : std::holds_alternative<PlanRecipe::Trash>(expanding.action)              ? Kind::trash
                                                                                   : Kind::move;
    for (const PlanExpander::Skipped& skipped : expanded.skipped)
        plan.excluded.push_back(PlanStep{next++, kind, skipped.item.url, std::nullopt, false, skipped.reason,
                                         std::nullopt});
    // An item without an operation was counted as unaffected, but the skipped ones are now listed
    // as excluded: 10 unaffected with 3 skipped leaves 7. The count doesn't go below zero.
    plan.unaffected = std::max(0, plan.unaffected - static_cast<int>(expanded.skipped.size()));
    return plan;
}

namespace {

QString madeKey(const URL& url)
{
    const URL location = standardized(url);
    const std::string path = location.path();
    const std::size_t count = componentCount(path);
    // A name follows its own folder's rule. Folding reaches down from where it starts, so the
    // walk up stops at the first folder that keeps case: one query on the usual disks.
    std::size_t firstFolded = count;
    std::string folder = parentOf(path);
    // firstFolded is the position of the first name to lowercase. For "/Disk/Photos/A.jpg" with
    // folding from /Disk down, it goes from 3 to 2 for the folder /Disk/Photos and to 1 for /Disk,
    // then "/" keeps case and ends the walk. The key is "/Disk/photos/a.jpg".
    while (firstFolded > 0 && foldsInside(folder)) {
        --firstFolded;
        if (folder == "/")
            break;
        folder = parentOf(folder);
    }
    if (count == 0)
        return QStringLiteral("/");
    // A standard path is its names joined by "/", and no valid UTF-8 sequence holds a "/": the
    // whole path converts as its names would one by one.
    if (firstFolded == count && location.isFileURL())
        return losslessText(path);
    const std::vector<std::string> parts = components(path);
    QString out;
    out.reserve(static_cast<qsizetype>(path.size()) + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const QString name = losslessText(parts[i]);
        out += u'/';
        out += i >= firstFolded ? lowered(name) : name;
    }
    return out;
}

} // namespace

// Two locations with equal keys are treated as one place throughout the validation. The cache goes
// by the path as given, so "/a" and "/a/" have separate entries with the same text.
QString PlanValidator::key(const URL& url)
{
    if (!t_keys || !url.isFileURL())
        return madeKey(url);
    if (const auto known = t_keys->find(url.rawPath()); known != t_keys->end())
        return known->second;
    return t_keys->emplace(url.rawPath(), madeKey(url)).first->second;
}

bool PlanValidator::sameItem(const URL& a, const URL& b)
{
    // Asks about the entries themselves, so a link is not the same item as its target. If either
    // path can't be read, for instance because nothing is there, the answer is no.
    struct stat first {};
    struct stat second {};
    if (::lstat(a.path().c_str(), &first) != 0 || ::lstat(b.path().c_str(), &second) != 0
        || first.st_dev != second.st_dev)
        return false;
    if (first.st_ino == second.st_ino)
        return true;
    // FUSE gives each spelling of a name an inode number of its own: in a folder that folds names,
    // two spellings of one name are one item.
    const std::string one = standardized(a).path();
    const std::string other = standardized(b).path();
    // The comparisons of text come first and the folder's case rule, which may need the disk, is
    // asked last.
    const std::string folder = parentOf(one);
    return folder == parentOf(other) && one != other && lowered(losslessText(one)) == lowered(losslessText(other))
        && CaseRule::foldsNames(folder);
}

bool PlanValidator::isInside(const URL& a, const URL& b)
{
    const QString inner = key(a);
    const QString outer = key(b);
    // The slash at the end keeps "/a/bc" from counting as inside "/a/b". The root already ends in
    // one. A location is not inside itself, and links are not followed here.
    const QString prefix = outer == u"/" ? outer : outer + u'/';
    return inner.startsWith(prefix) && inner != outer;
}

// Cleans the text, resolves it by its form and then checks where existing links on the way lead.
// Both move and createFolder come through here, so a folder gets the same answer for either.
std::expected<URL, PlanValidator::Problem> PlanValidator::resolveFolder(const QString& text, const URL& base,
                                                                        const QString& instruction)
{
    QString folderText = trimmedQuotes(text);
    // Trailing slashes go, but a lone "/" is kept and so stays an absolute path instead of an
    // empty text.
    while (folderText.size() >= 2 && folderText.endsWith(u'/'))
        folderText.chop(1);
    if (folderText.isEmpty())
        return std::unexpected(Problem{tr("No folder name")});
    const bool absolute = folderText.startsWith(u'~') || folderText.startsWith(u'/');
    const auto resolved =
        absolute ? absoluteFolder(folderText, base, instruction) : relativeFolder(folderText, base);
    if (!resolved)
        return resolved;
    // The folder may not exist yet and links can be resolved only for what does, so the nearest
    // existing folder above it stands in. The walk ends at "/" at the latest.
    URL probe = *resolved;
    while (!exists(probe) && probe.path() != "/")
        probe = probe.deletingLastPathComponent();
    // A path can lie inside the base by its text and still lead out of it: with /b/link pointing
    // to /other, "link/new" is probed at /b/link, which resolves to /other, and is refused. A
    // folder outside the base came through by being named in the request and is not tested.
    if (isInside(*resolved, base)) {
        const URL realProbe = resolvedLinks(probe);
        // The base is resolved as well, as it may itself be reached through a link; comparing a
        // resolved path with an unresolved one would refuse folders that are really inside.
        const URL realBase = resolvedLinks(standardized(base));
        if (key(realProbe) != key(realBase) && !isInside(realProbe, realBase))
            return std::unexpected(Problem{tr("%1 links outside %2").arg(quoted(lastName(probe)),
                                                                         quoted(lastName(base)))});
    }
    return resolved;
}

} // namespace vf
