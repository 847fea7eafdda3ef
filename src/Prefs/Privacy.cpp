/*
 * Answers the consent questions with fixed values and keeps a list of visited home folders in the
 * user defaults. markAccessible writes that list and isKnownAccessible reads it back, both under
 * accessibleKey.
 */
#include "Prefs/Privacy.h"

#include "Platform/Account.h"
#include "Platform/UserDefaults.h"


namespace vf::Privacy {

namespace {

bool isInside(const std::string& path, const std::string& root)
{
    // The separator test stops "/home/u/Documents2" from counting as inside "/home/u/Documents".
    // The size test comes first so that the index is within the path.
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

} // namespace

bool hasFullDiskAccess()
{
    return true;
}

void refresh()
{
    // Nothing is cached: there is no grant to test again.
}

std::optional<URL> settingsURL()
{
    return std::nullopt;
}

bool markAccessible(UserDefaults& defaults, const URL& folder)
{
    // The match below compares text, so the path is standardized before it is held against the
    // roots.
    const std::string path = folder.lexicallyStandardized().path();
    const std::string home = Account::homeFolder();
    for (const char* name : {"Desktop", "Documents", "Downloads"}) {
        const std::string root = home + '/' + name;
        if (!isInside(path, root))
            continue;
        QStringList roots = defaults.stringArray(QLatin1String(accessibleKey)).value_or(QStringList());
        const QString text = QString::fromStdString(root);
        // No root lies inside another, so the first match settles the answer. A root already in
        // the list returns before the write, which keeps duplicates out.
        if (roots.contains(text))
            return false;
        roots.append(text);
        defaults.set(QLatin1String(accessibleKey), roots);
        return true;
    }
    return false;
}

bool isKnownAccessible(const UserDefaults& defaults, const QString& path)
{
    return defaults.stringArray(QLatin1String(accessibleKey)).value_or(QStringList()).contains(path);
}

bool measuringWouldPrompt(const URL&, const URL&)
{
    return !hasFullDiskAccess();
}

} // namespace vf::Privacy
