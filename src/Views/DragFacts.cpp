/*
 * Caches what is learned about paths during one drag and answers containment and volume questions
 * from it. A static slot holds the current drag's object, which is replaced when another sequence
 * number is asked for. A lookup that finds nothing requests a read; the callback set up in make
 * stores the results and then tells the listeners. Until then the questions are answered from the
 * paths as spelled, so the same question can get another answer later.
 */
#include "Views/DragFacts.h"

#include "Support/DiskOfPath.h"
#include "Support/RealPath.h"
#include "Views/FileDrop.h"

#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

std::shared_ptr<DragFacts>& slot()
{
    static std::shared_ptr<DragFacts> current;
    return current;
}

struct ExternalDrag {
    const QMimeData* data = nullptr;
    int sequence = 0;
};

ExternalDrag& lastExternal()
{
    static ExternalDrag drag;
    return drag;
}

// Drags of this program and drags from elsewhere draw from this one counter, so their numbers do
// not collide.
int& counter()
{
    static int next = 0;
    return next;
}

std::string parentPath(const URL& url)
{
    return url.deletingLastPathComponent().path();
}

} // namespace

std::shared_ptr<DragFacts> DragFacts::of(int sequence)
{
    assertMainThread();
    auto& current = slot();
    // A replaced object lives on for whoever still holds it; only the slot lets go of it.
    if (!current || current->sequence != sequence)
        current = make(sequence);
    return current;
}

int DragFacts::nextSequence()
{
    return ++counter();
}

int DragFacts::sequenceOf(const QMimeData* data)
{
    if (data && data->hasFormat(QLatin1String(sequenceFormat))) {
        bool ok = false;
        const int number = data->data(QLatin1String(sequenceFormat)).toInt(&ok);
        // A number that does not parse is treated like a missing one, and the drag is told apart
        // by its data's address below.
        if (ok)
            return number;
    }
    ExternalDrag& last = lastExternal();
    // Null data gets a new number on every call, since there is no address to recognise it by.
    if (!data || data != last.data) {
        last.data = data;
        last.sequence = nextSequence();
    }
    return last.sequence;
}

void DragFacts::dragEnded(const QMimeData* data)
{
    // Without this reset, a later drag whose data landed at the same address would inherit the old
    // number, and with it the old facts.
    if (lastExternal().data == data)
        lastExternal() = ExternalDrag {};
}

std::shared_ptr<DragFacts> DragFacts::make(int sequence, Reads::Read read)
{
    std::shared_ptr<DragFacts> facts(new DragFacts(sequence));
    // The object owns its reads, and the reads own this callback. A shared pointer in it would
    // close a circle and keep the object alive for good.
    std::weak_ptr<DragFacts> weak = facts;
    // Results for a drag whose object is gone are dropped.
    facts->reads = std::make_unique<Reads>(std::move(read), [weak](Reads::Results arrived) {
        const auto self = weak.lock();
        if (!self)
            return;
        for (auto& [path, fact] : arrived)
            self->facts.insert_or_assign(path, std::move(fact));
        // A listener may stop listening, or end the drag, while it is told.
        const auto listeners = self->m_listeners;
        for (const auto& [id, listener] : listeners)
            listener();
    });
    return facts;
}

int DragFacts::listen(std::function<void()> arrived)
{
    // Ids start at 1 and are not reused within this object, so a late unlisten with an old id
    // removes nothing.
    m_listeners.emplace_back(++m_nextListener, std::move(arrived));
    return m_nextListener;
}

void DragFacts::unlisten(int listener)
{
    std::erase_if(m_listeners, [listener](const auto& pair) { return pair.first == listener; });
}

// The map keeps its elements in place as it grows, so a returned pointer survives later batches,
// though a new read of the same path changes what it points to.
const DragFacts::Fact* DragFacts::fact(const std::string& path)
{
    if (const auto it = facts.find(path); it != facts.end())
        return &it->second;
    unknown.insert(path);
    reads->request(path);
    return nullptr;
}

bool DragFacts::isInside(const std::vector<URL>& items, const URL& target)
{
    std::unordered_map<std::string, std::string> realParents;
    bool allParents = true;
    for (const URL& item : items) {
        const std::string parent = parentPath(item);
        // Items usually share a parent, which is looked up once. The loop goes on after a missing
        // parent, so that all of them are requested in one pass.
        if (realParents.contains(parent))
            continue;
        if (const auto it = facts.find(parent); it != facts.end()) {
            realParents.emplace(parent, it->second.realPath);
        } else {
            unknown.insert(parent);
            reads->request(parent);
            allParents = false;
        }
    }
    // Asked even when a parent is missing, so the target's read does not have to wait for another
    // round.
    const Fact* targetFact = fact(target.path());
    std::vector<std::string> paths;
    paths.reserve(items.size());
    if (targetFact && allParents) {
        // The item itself is not resolved: a dragged link keeps its own name.
        for (const URL& item : items) {
            std::string real = realParents.at(parentPath(item));
            // A root parent already ends in a slash: "/" and "etc" give "/etc", while "/home/a"
            // and "b" need one added to give "/home/a/b".
            if (real.empty() || real.back() != '/')
                real += '/';
            paths.push_back(real + item.lastPathComponent());
        }
        return FileDrop::isInside(paths, targetFact->realPath);
    }
    for (const URL& item : items)
        paths.push_back(item.lexicallyStandardized().path());
    return FileDrop::isInside(paths, target.lexicallyStandardized().path());
}

bool DragFacts::sameVolume(const URL& a, const URL& b)
{
    // Both are asked, so both missing facts are requested.
    const Fact* first = fact(a.path());
    const Fact* second = fact(b.path());
    // A path whose lstat failed has no device and counts as being on another volume.
    if (first && second)
        return first->device && second->device && *first->device == *second->device;
    const auto keyA = DiskOfPath::volume(a.lexicallyStandardized().path());
    const auto keyB = DiskOfPath::volume(b.lexicallyStandardized().path());
    if (!keyA && !keyB)
        return true;
    return keyA && keyB && *keyA == *keyB;
}

DragFacts::Reads::Results DragFacts::read(std::vector<std::string> paths)
{
    Reads::Results results;
    for (std::string& path : paths) {
        Fact fact;
        fact.realPath = RealPath::of(path);
        struct stat status {};
        const bool stated = ::lstat(path.c_str(), &status) == 0;
        if (stated)
            fact.device = static_cast<std::uint64_t>(status.st_dev);
        // access follows links but lstat does not, so a link to a readable folder has opens set
        // and isFolder unset.
        fact.opens = ::access(path.c_str(), R_OK | X_OK) == 0;
        fact.isFolder = stated && S_ISDIR(status.st_mode);
        // A path that could not be read gets a fact too, so fact finds it next time and does not
        // request it again.
        results.insert_or_assign(std::move(path), std::move(fact));
    }
    return results;
}

} // namespace vf
