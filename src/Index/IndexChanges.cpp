/*
 * Records which folders changed in four sets and answers whether a viewer of a given folder is
 * affected. insert() brings each path to its canonical spelling and files it as deep or shallow,
 * and formUnion() replays another record through insert(). An empty optional in paths means
 * everything changed; every query tests it first, and insert() then adds nothing more.
 */
#include "Index/IndexChanges.h"

#include "Index/IndexStore.h"
#include "Platform/URL.h"
#include "Support/PathSpelling.h"

#include <QString>

#include <algorithm>

namespace vf {

namespace {

// Whether x lies below folder f (a folder is not below itself).
bool isBelow(std::string_view x, std::string_view f)
{
    // The root needs its own test: the general one would look for a slash at index 1, which "/usr"
    // lacks.
    if (f == "/")
        return x.size() > 1;
    // The size test guards the index, and the slash keeps "/a/bc" from counting as below "/a/b".
    return x.size() > f.size() && x[f.size()] == '/' && x.starts_with(f);
}

} // namespace

IndexChanges IndexChanges::all()
{
    IndexChanges everything;
    everything.paths.reset();
    everything.capacityAffected = true;
    return everything;
}

bool IndexChanges::hasChanges() const noexcept
{
    return !paths || !paths->empty() || !shallowPaths.empty();
}

bool IndexChanges::affectsRecents() const noexcept
{
    return !paths || !visiblePaths.empty();
}

bool IndexChanges::affectsSearch() const noexcept
{
    return !paths || !visiblePaths.empty() || !shallowVisiblePaths.empty();
}

bool IndexChanges::affectsCapacity() const noexcept
{
    return !paths || capacityAffected;
}

std::string IndexChanges::canonical(std::string_view path)
{
    std::string spelled = PathSpelling::system(path);
    // ASCII is already composed, and converting invalid UTF-8 would replace its bytes, so
    // different names could become one.
    if (!IndexStore::hasNonASCII(spelled) || !isValidUTF8(spelled))
        return spelled;
    return QString::fromUtf8(spelled.data(), static_cast<qsizetype>(spelled.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

void IndexChanges::insert(std::string_view path, bool descendants, bool hiddenOrNoise, bool affectsCapacity)
{
    if (!paths)
        return;
    if (affectsCapacity)
        capacityAffected = true;
    const std::string key = canonical(path);
    if (descendants) {
        shallowPaths.erase(key);
        paths->insert(key);
        if (!hiddenOrNoise) {
            shallowVisiblePaths.erase(key);
            visiblePaths.insert(key);
        }
    } else {
        if (!paths->contains(key))
            shallowPaths.insert(key);
        if (!hiddenOrNoise && !visiblePaths.contains(key))
            shallowVisiblePaths.insert(key);
    }
    // The visible sets need no counting, since insert() puts each of their paths in one of these
    // two as well. The 257th distinct path turns the record into everything.
    if (paths->size() + shallowPaths.size() > pathLimit)
        *this = all();
}

void IndexChanges::formUnion(const IndexChanges& other)
{
    if (!other.paths) {
        *this = all();
        return;
    }
    if (other.capacityAffected)
        capacityAffected = true;
    for (const std::string& path : *other.paths)
        insert(path, true, !other.visiblePaths.contains(path), false);
    for (const std::string& path : other.shallowPaths)
        insert(path, false, !other.shallowVisiblePaths.contains(path), false);
    // These folders are deep for hidden changes but shallow for visible ones, so neither loop
    // above passed on their visible part.
    for (const std::string& path : other.shallowVisiblePaths)
        if (!other.shallowPaths.contains(path))
            insert(path, false, false, false);
}

bool IndexChanges::affects(std::string_view folder, bool includeHiddenAndNoise) const
{
    if (!paths)
        return true;
    const std::string f = canonical(folder);
    const std::set<std::string>& deep = includeHiddenAndNoise ? *paths : visiblePaths;
    const std::set<std::string>& shallow = includeHiddenAndNoise ? shallowPaths : shallowVisiblePaths;
    if (deep.contains(f) || shallow.contains(f))
        return true;
    if (std::any_of(deep.begin(), deep.end(), [&f](const std::string& d) { return isBelow(d, f) || isBelow(f, d); }))
        return true;
    // A shallow change in "/a" leaves a viewer of "/a/b" alone, while a deep one reaches it.
    return std::any_of(shallow.begin(), shallow.end(), [&f](const std::string& s) { return isBelow(s, f); });
}

} // namespace vf
