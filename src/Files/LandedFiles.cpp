/*
 * Keeps a main-thread map from path text to the identity recorded there, and answers whether the
 * item now at a path is still that one. Questions reach isHeld() or computeHistoryKeys() either
 * directly, blocking the caller, or through static coroutines that take the map by value and run
 * on an own thread. Answers therefore reflect the records at the time of the call but the file
 * system at the time of the check.
 */
#include "Files/LandedFiles.h"

#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"

namespace vf {

LandedFiles::LandedFiles(const std::vector<URL>& urls)
{
    record(urls);
}

std::shared_ptr<LandedFiles> LandedFiles::make(const std::vector<URL>& urls)
{
    // The custom deleter needs a plain new. When the last reference goes on another thread, only
    // the pointer is posted and the deletion happens later on the main thread.
    return std::shared_ptr<LandedFiles>(new LandedFiles(urls), [](LandedFiles* files) {
        if (isMainThread())
            delete files;
        else
            onMain([files] { delete files; });
    });
}

void LandedFiles::record(const std::vector<URL>& urls)
{
    assertMainThread();
    for (const URL& url : urls) {
        const std::string path = url.path();
        if (const auto identity = FileIdentity::read(path))
            m_identities[path] = *identity;
        else
            m_identities.erase(path);
    }
}

void LandedFiles::set(const std::optional<FileIdentity>& identity, const URL& url)
{
    assertMainThread();
    if (identity)
        m_identities[url.path()] = *identity;
    else
        m_identities.erase(url.path());
}

std::optional<FileIdentity> LandedFiles::identity(const URL& url) const
{
    assertMainThread();
    const auto found = m_identities.find(url.path());
    if (found == m_identities.end())
        return std::nullopt;
    return found->second;
}

LandedFiles::Identities LandedFiles::recorded() const
{
    assertMainThread();
    return m_identities;
}

bool LandedFiles::isHeld(const Identities& identities, const URL& url)
{
    const std::string path = url.path();
    const auto found = identities.find(path);
    if (found == identities.end())
        return false;
    // A failed lookup gives an empty optional, which never equals a recorded identity, so a
    // vanished item counts as not held. This touches the file system on each call.
    return FileIdentity::read(path) == found->second;
}

bool LandedFiles::holdsNow(const URL& url) const
{
    assertMainThread();
    return isHeld(m_identities, url);
}

QCoro::Task<bool> LandedFiles::holds(URL url) const
{
    assertMainThread();
    // The map is copied into the parameter of a static coroutine, so the task doesn't depend on
    // this object staying alive or unchanged.
    return holdsIn(m_identities, std::move(url));
}

QCoro::Task<std::vector<URL>> LandedFiles::holding(std::vector<URL> urls) const
{
    assertMainThread();
    return holdingIn(m_identities, std::move(urls));
}

QCoro::Task<bool> LandedFiles::holdsIn(Identities identities, URL url)
{
    std::vector<URL> urls;
    urls.push_back(std::move(url));
    const auto kept = co_await holdingIn(std::move(identities), std::move(urls));
    // One URL went in, so the list comes back with that URL or empty.
    co_return !kept.empty();
}

QCoro::Task<std::vector<URL>> LandedFiles::holdingIn(Identities identities, std::vector<URL> urls)
{
    auto test = [identities = std::move(identities), urls = std::move(urls)] {
        std::vector<URL> kept;
        for (const URL& url : urls) {
            if (isHeld(identities, url))
                kept.push_back(url);
        }
        return kept;
    };
    co_return co_await OwnThread::run(std::move(test));
}

std::function<bool(const URL&)> LandedFiles::owns() const
{
    assertMainThread();
    return [snapshot = m_identities](const URL& url) { return isHeld(snapshot, url); };
}

LandedFiles::HistoryKeys LandedFiles::computeHistoryKeys(const Identities& identities,
                                                        const std::vector<std::string>& paths)
{
    HistoryKeys keys;
    // Indexing creates an empty entry for each requested path. With paths /a and /b and an
    // identity for /a alone, /b stays empty while /a gets its key below.
    for (const std::string& path : paths)
        keys[path];
    // A plan's thousands of items usually lie on one disk: its UUID is looked up once.
    FileIdentity::Volumes volumes;
    // Identities whose path was not requested are added as well, which is how an empty list yields
    // the map's own paths.
    for (const auto& [path, identity] : identities)
        keys[path] = identity.historyKeyAt(path, volumes).value_or(std::string());
    return keys;
}

LandedFiles::Identities LandedFiles::recordedAmong(const std::vector<URL>& urls, std::vector<std::string>& paths) const
{
    Identities chosen;
    for (const URL& url : urls) {
        std::string path = url.path();
        // The entry is copied before path is moved away below. A repeated URL adds nothing to the
        // map, though its path is listed twice.
        if (const auto found = m_identities.find(path); found != m_identities.end())
            chosen.insert(*found);
        paths.push_back(std::move(path));
    }
    return chosen;
}

QCoro::Task<LandedFiles::HistoryKeys> LandedFiles::historyKeys(const std::vector<URL>& urls) const
{
    assertMainThread();
    std::vector<std::string> paths;
    // This function is no coroutine: it reads urls completely before returning the task, so the
    // caller's vector need not outlive the call.
    Identities chosen = recordedAmong(urls, paths);
    return historyKeys(std::move(chosen), std::move(paths));
}

LandedFiles::HistoryKeys LandedFiles::historyKeysNow(const std::vector<URL>& urls) const
{
    assertMainThread();
    std::vector<std::string> paths;
    const Identities chosen = recordedAmong(urls, paths);
    return computeHistoryKeys(chosen, paths);
}

QCoro::Task<LandedFiles::HistoryKeys> LandedFiles::historyKeys(Identities identities, std::vector<std::string> paths)
{
    auto compute = [identities = std::move(identities), paths = std::move(paths)] {
        return computeHistoryKeys(identities, paths);
    };
    co_return co_await OwnThread::run(std::move(compute));
}

} // namespace vf
