/*
 * Picks the folder in which a new window opens. The choice travels as text and comes back through
 * an exact match against the texts that rawValue() gives; folder() then turns it into one
 * candidate and falls back to the home folder when that candidate fails its checks.
 */
#include "Prefs/NewWindowLocation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vf {

std::optional<NewWindowLocation> NewWindowLocation::fromRawValue(const QString& rawValue)
{
    for (NewWindowLocation location : allCases())
        if (rawValue == location.rawValue())
            return location;
    return std::nullopt;
}

QString NewWindowLocation::rawValue() const
{
    switch (m_value) {
    case lastVisited:
        return QStringLiteral("lastVisited");
    case home:
        return QStringLiteral("home");
    case custom:
        return QStringLiteral("custom");
    }
    return {};
}

URL NewWindowLocation::folder(const std::optional<URL>& customFolder, const std::optional<URL>& lastFolder,
                              const std::optional<URL>& currentFolder, const URL& homeFolder,
                              const std::function<bool(const URL&)>& available) const
{
    std::optional<URL> candidate;
    switch (m_value) {
    case home:
        return homeFolder;
    case custom:
        candidate = customFolder;
        break;
    case lastVisited:
        // The folder now open wins over the remembered one. If it then proves unusable the result
        // is home: lastFolder is not tried as a second candidate.
        candidate = currentFolder ? currentFolder : lastFolder;
        break;
    }
    if (!candidate || !candidate->isFileURL() || !available(*candidate))
        return homeFolder;
    return *candidate;
}

bool NewWindowLocation::isAvailable(const URL& url)
{
    const std::string path = url.path();
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK) == 0
           && ::access(path.c_str(), X_OK) == 0;
}

} // namespace vf
