#include "Plans/PlanValidator.h"

#include "Files/CaseRule.h"
#include "Platform/LosslessText.h"
#include "Plans/PlanBlanks.h"
#include "Plans/PlanExpander.h"
#include "Plans/PlanRecipe.h"
#include "Support/Collation.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool exists(const URL& url)
{
    return exists(url.path());
}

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
    int asked = 0;
    bool read = false;
    std::unordered_set<std::string> names;
};
thread_local std::unordered_map<std::string, FolderNames>* t_listings = nullptr;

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
    }
    ~FolderRules()
    {
        t_folderRules = m_previous;
        t_keys = m_previousKeys;
        t_listings = m_previousListings;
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

bool foldsInside(const std::string& folder)
{
    if (!t_folderRules)
        return askFoldsInside(folder);
    if (const auto known = t_folderRules->find(folder); known != t_folderRules->end())
        return known->second;
    return t_folderRules->emplace(folder, askFoldsInside(folder)).first->second;
}

constexpr int kListFolderAfter = 64;

bool readNames(const std::string& folder, std::unordered_set<std::string>& names)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    while (const dirent* entry = ::readdir(listing))
        names.emplace(entry->d_name);
    ::closedir(listing);
    return true;
}

// Whether anything is at the path, for the new names of a plan: answered from the folder's
// names once many names go into one byte-exact folder, else by lstat.
bool nameTaken(const URL& url)
{
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!t_listings)
        return exists(path);
    const std::string folder = parentOf(path);
    FolderNames& known = (*t_listings)[folder];
    if (!known.read && ++known.asked > kListFolderAfter && !foldsInside(folder))
        known.read = readNames(folder, known.names);
    if (!known.read)
        return exists(path);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return known.names.contains(name);
}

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

bool isControl(char32_t scalar)
{
    return QChar::category(scalar) == QChar::Other_Control;
}

bool hasControl(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name.at(i).unicode();
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (isControl(scalar))
            return true;
    }
    return false;
}

bool opensMention(const QString& text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    return before.isSpace() || QStringView(u"\"'\u201C\u2018([<").contains(before);
}

bool closesMention(const QString& text, qsizetype at)
{
    while (at < text.size() && QStringView(u"/.:").contains(text.at(at)))
        ++at;
    if (at == text.size())
        return true;
    const QChar after = text.at(at);
    return after.isSpace() || QStringView(u",;!?)]>\"'\u201D\u2019").contains(after);
}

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

QString homePath()
{
    const char* home = std::getenv("HOME");
    return home && *home ? losslessText(home) : QDir::homePath();
}

URL resolvedLinks(const URL& url)
{
    char buffer[PATH_MAX];
    if (::realpath(url.path().c_str(), buffer) == nullptr)
        return url;
    return URL::fileURL(std::string_view(buffer), true);
}

std::expected<URL, PlanValidator::Problem> absoluteFolder(const QString& text, const URL& base,
                                                          const QString& instruction)
{
    const QString home = homePath();
    const QString expanded = text.startsWith(u'~') ? home + text.mid(1) : text;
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

std::expected<URL, PlanValidator::Problem> relativeFolder(const QString& text, const URL& base)
{
    std::vector<QString> parts;
    for (const QString& part : text.split(u'/', Qt::SkipEmptyParts))
        parts.push_back(trimmedBlanks(part));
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

// One call's working record.
class Validation {
public:
    Validation(const PlanGenerator::Request& request, bool keepExtensions);

    void vacate(const URL& url) { m_vacated.insert(PlanValidator::key(url)); }
    void check(const ProposedOperation& operation);
    void strandChains(const std::vector<ProposedOperation>& operations);
    void excludeStepsInsideChangedItems();
    Plan plan(Plan::Source source, const QString& interpretation);

private:
    void rename(const URL& url, const QString& to);
    void move(const URL& url, const QString& into);
    void createFolder(const QString& text);
    void trash(const URL& url);

    const PlanItem* item(const URL& url, Kind kind);
    void claim(Kind kind, const PlanItem& item, const URL& destination, const std::optional<QString>& note);
    void needFolder(const URL& folder);
    void refuse(Kind kind, std::optional<URL> source, std::optional<URL> destination, const QString& problem);
    void run(Kind kind, std::optional<URL> source, std::optional<URL> destination, std::optional<QString> note);
    std::optional<URL> changedFolder(const std::unordered_map<QString, URL>& sources, const URL& url, bool including) const;

    const PlanGenerator::Request& m_request;
    bool m_keepExtensions;
    URL m_base;
    std::unordered_map<QString, const PlanItem*> m_selection;
    std::vector<PlanStep> m_steps;
    std::vector<PlanStep> m_excluded;
    std::unordered_set<QString> m_touched;
    std::unordered_set<QString> m_claimed;
    std::unordered_set<QString> m_vacated;
    std::vector<URL> m_newFolders;
    int m_nextID = 0;
};

Validation::Validation(const PlanGenerator::Request& request, bool keepExtensions)
    : m_request(request)
    , m_keepExtensions(keepExtensions)
    , m_base(standardized(request.baseFolder))
{
    for (const PlanItem& selected : request.items)
        m_selection.try_emplace(PlanValidator::key(selected.url), &selected);
}

void Validation::refuse(Kind kind, std::optional<URL> source, std::optional<URL> destination, const QString& problem)
{
    m_excluded.push_back(PlanStep{m_nextID++, kind, std::move(source), std::move(destination), false, problem,
                                  std::nullopt});
}

void Validation::run(Kind kind, std::optional<URL> source, std::optional<URL> destination, std::optional<QString> note)
{
    m_steps.push_back(PlanStep{m_nextID++, kind, std::move(source), std::move(destination), true, std::nullopt,
                               std::move(note)});
}

void Validation::check(const ProposedOperation& operation)
{
    std::visit(
        [this](const auto& op) {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, ProposedOperation::Rename>)
                rename(op.url, op.to);
            else if constexpr (std::is_same_v<Op, ProposedOperation::Move>)
                move(op.url, op.into);
            else if constexpr (std::is_same_v<Op, ProposedOperation::CreateFolder>)
                createFolder(op.path);
            else
                trash(op.url);
        },
        operation.operation);
}

const PlanItem* Validation::item(const URL& url, Kind kind)
{
    const auto found = m_selection.find(PlanValidator::key(url));
    if (found == m_selection.end()) {
        refuse(kind, url, std::nullopt, tr("Not part of the selection"));
        return nullptr;
    }
    if (!m_touched.insert(found->first).second) {
        refuse(kind, url, std::nullopt, tr("Already changed by another step"));
        return nullptr;
    }
    return found->second;
}

void Validation::rename(const URL& url, const QString& to)
{
    const PlanItem* selected = item(url, Kind::rename);
    if (!selected)
        return;
    // A proposal that is the name as it stands changes nothing, even when the name itself
    // would not pass the trimming and the name rules below.
    if (to == selected->name)
        return;
    QString name = to.trimmed();
    std::optional<QString> note;
    const QString old = selected->ext();
    if (m_keepExtensions && !old.isEmpty() && lowered(extensionOf(name)) != lowered(old)) {
        name += u'.' + old;
        note = tr("Kept the .%1 extension").arg(old);
    }
    if (const auto problem = PlanValidator::nameProblem(name)) {
        refuse(Kind::rename, url, std::nullopt, *problem);
        return;
    }
    // Linux names are bytes: two Unicode forms of one text are two names.
    if (name == selected->name)
        return;
    const URL destination =
        standardized(selected->url).deletingLastPathComponent().appendingPathComponent(bytesOfLossless(name),
                                                                                        selected->isFolder);
    claim(Kind::rename, *selected, destination, note);
}

void Validation::move(const URL& url, const QString& into)
{
    const PlanItem* selected = item(url, Kind::move);
    if (!selected)
        return;
    const auto resolved = PlanValidator::resolveFolder(into, m_base, m_request.instruction);
    if (!resolved) {
        refuse(Kind::move, selected->url, std::nullopt, resolved.error().message);
        return;
    }
    const URL& folder = *resolved;
    const QString folderKey = PlanValidator::key(folder);
    if (folderKey == PlanValidator::key(standardized(selected->url).deletingLastPathComponent()))
        return;
    if (selected->isFolder
        && (folderKey == PlanValidator::key(selected->url) || PlanValidator::isInside(folder, selected->url))) {
        refuse(Kind::move, selected->url, folder, tr("A folder can\u2019t go inside itself"));
        return;
    }
    if (exists(folder) && !isDirectory(folder)) {
        refuse(Kind::move, selected->url, folder, tr("%1 is a file, not a folder").arg(quoted(lastName(folder))));
        return;
    }
    needFolder(folder);
    claim(Kind::move, *selected, folder.appendingPathComponent(selected->url.lastPathComponent(), selected->isFolder),
          std::nullopt);
}

void Validation::createFolder(const QString& text)
{
    const auto resolved = PlanValidator::resolveFolder(text, m_base, m_request.instruction);
    if (!resolved) {
        refuse(Kind::createFolder, std::nullopt, std::nullopt, resolved.error().message);
        return;
    }
    if (!exists(*resolved))
        needFolder(*resolved);
    else if (!isDirectory(*resolved))
        refuse(Kind::createFolder, std::nullopt, *resolved,
               tr("A file named %1 exists").arg(quoted(lastName(*resolved))));
}

void Validation::trash(const URL& url)
{
    const PlanItem* selected = item(url, Kind::trash);
    if (!selected)
        return;
    m_vacated.insert(PlanValidator::key(selected->url));
    run(Kind::trash, selected->url, std::nullopt, std::nullopt);
}

void Validation::claim(Kind kind, const PlanItem& item, const URL& destination, const std::optional<QString>& note)
{
    const QString k = PlanValidator::key(destination);
    if (m_claimed.contains(k)) {
        refuse(kind, item.url, destination, tr("Same name as another item in this plan"));
        return;
    }
    if (!nameTaken(destination) || PlanValidator::sameItem(destination, item.url) || m_vacated.contains(k)) {
        m_claimed.insert(k);
        m_vacated.insert(PlanValidator::key(item.url));
        run(kind, item.url, destination, note);
        return;
    }
    refuse(kind, item.url, destination, tr("Would replace %1").arg(quoted(lastName(destination))));
}

void Validation::needFolder(const URL& folder)
{
    std::vector<URL> found;
    const QString baseKey = PlanValidator::key(m_base);
    URL current = standardized(folder);
    while (!exists(current)) {
        if (!PlanValidator::isInside(current, m_base) || PlanValidator::key(current) == baseKey)
            break;
        found.insert(found.begin(), current);
        current = current.deletingLastPathComponent();
    }
    for (const URL& each : found)
        if (std::find(m_newFolders.begin(), m_newFolders.end(), each) == m_newFolders.end())
            m_newFolders.push_back(each);
}

void Validation::strandChains(const std::vector<ProposedOperation>& operations)
{
    std::unordered_map<QString, std::size_t> byDestination;
    std::unordered_set<QString> sources;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].destination)
            byDestination.try_emplace(PlanValidator::key(*m_steps[i].destination), i);
        if (m_steps[i].source)
            sources.insert(PlanValidator::key(*m_steps[i].source));
    }
    std::vector<QString> work;
    for (const ProposedOperation& operation : operations)
        if (const auto* rename = std::get_if<ProposedOperation::Rename>(&operation.operation))
            if (QString k = PlanValidator::key(rename->url); !sources.contains(k))
                work.push_back(std::move(k));
    std::set<std::size_t> marked;
    while (!work.empty()) {
        const QString k = std::move(work.back());
        work.pop_back();
        const auto hit = byDestination.find(k);
        if (hit != byDestination.end() && marked.insert(hit->second).second)
            work.push_back(PlanValidator::key(*m_steps[hit->second].source));
    }
    for (const std::size_t position : marked) {
        PlanStep step = m_steps[position];
        step.isEnabled = false;
        step.problem = tr("Would replace %1, which keeps its name").arg(quoted(lastName(*step.destination)));
        step.note.reset();
        m_excluded.push_back(std::move(step));
    }
    for (auto position = marked.rbegin(); position != marked.rend(); ++position)
        m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(*position));
}

std::optional<URL> Validation::changedFolder(const std::unordered_map<QString, URL>& sources, const URL& url,
                                             bool including) const
{
    URL current = including ? standardized(url) : standardized(url).deletingLastPathComponent();
    for (std::string path = current.path(); path != "/" && !path.empty(); path = current.path()) {
        if (const auto hit = sources.find(PlanValidator::key(current)); hit != sources.end())
            return hit->second;
        current = current.deletingLastPathComponent();
    }
    return std::nullopt;
}

void Validation::excludeStepsInsideChangedItems()
{
    std::unordered_map<QString, URL> sources;
    for (const PlanStep& step : m_steps)
        if (step.kind != Kind::createFolder && step.source)
            sources.try_emplace(PlanValidator::key(*step.source), *step.source);
    std::vector<PlanStep> kept;
    for (PlanStep& step : m_steps) {
        std::optional<URL> hit;
        if (step.kind == Kind::move && step.destination) {
            hit = changedFolder(sources, step.destination->deletingLastPathComponent(), true);
            if (hit && step.source && *hit == *step.source)
                hit.reset();
        }
        if (!hit && step.kind != Kind::createFolder && step.source)
            hit = changedFolder(sources, *step.source, false);
        if (!hit) {
            kept.push_back(std::move(step));
            continue;
        }
        step.isEnabled = false;
        step.problem = tr("%1 is changed by this plan too").arg(quoted(lastName(*hit)));
        step.note.reset();
        m_excluded.push_back(std::move(step));
    }
    m_steps = std::move(kept);
}

Plan Validation::plan(Plan::Source source, const QString& interpretation)
{
    std::stable_sort(m_newFolders.begin(), m_newFolders.end(), [](const URL& a, const URL& b) {
        return Collation::localizedStandardCompare(losslessText(a.path()), losslessText(b.path())) < 0;
    });
    std::vector<PlanStep> steps;
    for (const URL& folder : m_newFolders)
        steps.push_back(PlanStep{m_nextID + static_cast<int>(steps.size()), Kind::createFolder, std::nullopt, folder,
                                 true, std::nullopt, std::nullopt});
    std::unordered_set<QString> changed;
    for (const auto* list : {&m_steps, &m_excluded})
        for (const PlanStep& step : *list)
            if (step.source)
                changed.insert(PlanValidator::key(*step.source));
    steps.insert(steps.end(), m_steps.begin(), m_steps.end());
    const auto unaffected = std::count_if(m_request.items.begin(), m_request.items.end(), [&](const PlanItem& each) {
        return !changed.contains(PlanValidator::key(each.url));
    });
    return Plan{m_request.instruction, source, interpretation, m_base, std::move(steps), std::move(m_excluded),
                static_cast<int>(unaffected)};
}

} // namespace

// ---------------------------------------------------------------------------------------------

Plan PlanValidator::validate(const std::vector<ProposedOperation>& operations, const PlanGenerator::Request& request,
                             Plan::Source source, const QString& interpretation, bool allowChains, bool keepExtensions)
{
    const FolderRules rules;
    Validation validation(request, keepExtensions);
    if (allowChains)
        for (const ProposedOperation& operation : operations)
            if (const auto* rename = std::get_if<ProposedOperation::Rename>(&operation.operation))
                validation.vacate(rename->url);
    for (const ProposedOperation& operation : operations)
        validation.check(operation);
    if (allowChains)
        validation.strandChains(operations);
    validation.excludeStepsInsideChangedItems();
    return validation.plan(source, interpretation);
}

Plan PlanValidator::validate(const PlanRecipe& expanding, const PlanGenerator::Request& request, Plan::Source source)
{
    const PlanExpander::Output expanded = PlanExpander::expand(expanding, request.items, request.baseFolder);
    Plan plan = validate(expanded.operations, request, source, expanding.title());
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
    const std::string folder = parentOf(one);
    return folder == parentOf(other) && one != other && lowered(losslessText(one)) == lowered(losslessText(other))
        && CaseRule::foldsNames(folder);
}

bool PlanValidator::isInside(const URL& a, const URL& b)
{
    const QString inner = key(a);
    const QString outer = key(b);
    const QString prefix = outer == u"/" ? outer : outer + u'/';
    return inner.startsWith(prefix) && inner != outer;
}

std::optional<QString> PlanValidator::nameProblem(const QString& name)
{
    if (name.isEmpty())
        return tr("The new name is empty");
    if (name == u"." || name == u"..")
        return tr("%1 isn\u2019t a valid name").arg(quoted(name));
    if (name.contains(u'/'))
        return tr("Names can\u2019t contain \u201C/\u201D");
    if (name.contains(u':'))
        return tr("Names can\u2019t contain \u201C:\u201D");
    if (hasControl(name))
        return tr("The name has invisible characters");
    if (name.startsWith(u'.'))
        return tr("Names starting with \u201C.\u201D are hidden");
    if (bytesOfLossless(name).size() >= 256)
        return tr("The name is too long");
    return std::nullopt;
}

std::expected<URL, PlanValidator::Problem> PlanValidator::resolveFolder(const QString& text, const URL& base,
                                                                        const QString& instruction)
{
    QString folderText = trimmedQuotes(text);
    while (folderText.size() >= 2 && folderText.endsWith(u'/'))
        folderText.chop(1);
    if (folderText.isEmpty())
        return std::unexpected(Problem{tr("No folder name")});
    const bool absolute = folderText.startsWith(u'~') || folderText.startsWith(u'/');
    const auto resolved =
        absolute ? absoluteFolder(folderText, base, instruction) : relativeFolder(folderText, base);
    if (!resolved)
        return resolved;
    URL probe = *resolved;
    while (!exists(probe) && probe.path() != "/")
        probe = probe.deletingLastPathComponent();
    if (isInside(*resolved, base)) {
        const URL realProbe = resolvedLinks(probe);
        const URL realBase = resolvedLinks(standardized(base));
        if (key(realProbe) != key(realBase) && !isInside(realProbe, realBase))
            return std::unexpected(Problem{tr("%1 links outside %2").arg(quoted(lastName(probe)),
                                                                         quoted(lastName(base)))});
    }
    return resolved;
}

bool PlanValidator::names(const QString& text, const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive))
        if (opensMention(text, at) && closesMention(text, at + name.size()))
            return true;
    return false;
}

} // namespace vf
