#include "Copies/LazyCopies.h"

#include "Copies/CopyProviders.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace vf::LazyCopies {

namespace {

bool present(const URL& url)
{
    struct stat facts {};
    return ::lstat(url.path().c_str(), &facts) == 0;
}

// A fresh staging folder under the root (0700, the root made when missing); none when it
// cannot be made.
std::optional<URL> newFolder(const URL& root)
{
    std::error_code ignored;
    std::filesystem::create_directories(root.path(), ignored);
    const URL folder =
        root.appendingPathComponent(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), true);
    if (::mkdir(folder.path().c_str(), 0700) != 0)
        return std::nullopt;
    return folder;
}

// Fetched all the way down: nothing in it is still to come from its source.
bool complete(const URL& item, const CopyProviders& copies)
{
    try {
        return !copies.containsPlaceholder({item});
    } catch (...) {
        return false;
    }
}

} // namespace

std::vector<URL> stageForClipboard(const std::vector<URL>& items, const CopyProviders& copies)
{
    const auto held = [&](const URL& url) { return copies.contains(url); };
    if (std::none_of(items.begin(), items.end(), held))
        return items;
    const std::optional<URL> root = copies.clipboardRoot();
    std::optional<URL> folder = root ? newFolder(*root) : std::nullopt;
    std::vector<URL> result;
    for (const URL& item : items) {
        if (!held(item)) {
            result.push_back(item);
            continue;
        }
        if (!folder || !complete(item, copies))
            continue;
        const std::string name = item.lexicallyStandardized().lastPathComponent();
        URL destination = folder->appendingPathComponent(name);
        // Two items of one name each keep it, in staging folders of their own.
        if (present(destination)) {
            const std::optional<URL> another = newFolder(*root);
            if (!another)
                continue;
            folder = another;
            destination = folder->appendingPathComponent(name);
        }
        if (!copies.exporter())
            continue;
        try {
            copies.exporter()(item, destination);
        } catch (...) {
            continue;
        }
        if (present(destination))
            result.push_back(destination);
    }
    return result;
}

} // namespace vf::LazyCopies
