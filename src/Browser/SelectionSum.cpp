#include "Browser/SelectionSum.h"

#include "Support/Saturating.h"
#include "Trash/Trash.h"

#include <string_view>

namespace vf {

void SelectionSum::add(const FileEntry& entry, const FolderSize& folderSize)
{
    ++count;
    if (entry.isDirectory())
        ++folders;
    // Once a size is unknown the rest is counted only.
    if (!size)
        return;
    const auto own = entry.isDirectory() ? (folderSize ? folderSize(entry) : std::nullopt) : entry.size();
    size = own ? std::optional(saturatingAdd(*size, *own)) : std::nullopt;
}

SelectionSum SelectionSum::of(const Visit& visit, const FolderSize& folderSize)
{
    SelectionSum sum;
    if (visit)
        visit([&](const FileEntry& entry) { sum.add(entry, folderSize); });
    return sum;
}

namespace {

// Names whose item the Trash may answer for by the name itself: a trash folder ("files"), a
// disk's trash root (".Trash", ".Trash-1000"), and the steps "." and "..". Any case, as a home on
// a case-blind disk compares them.
bool nameMatters(std::string_view name)
{
    const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    const auto is = [&](std::string_view word, bool prefix) {
        if (prefix ? name.size() < word.size() : name.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lowered(name[i]) != word[i])
                return false;
        }
        return true;
    };
    return name.empty() || name == "." || name == ".." || is("files", false) || is(".trash", true);
}

} // namespace

void SelectionTrash::tally(const Answers& answers)
{
    directlyInTrash += answers.contains;
    inTrash += answers.inTrash;
    trashOrInTrash += answers.inTrash || answers.isTrash;
}

void SelectionTrash::add(const URL& url)
{
    // No Trash holds what is not a local file.
    if (!url.isFileURL()) {
        ++count;
        return;
    }
    std::string_view path = url.rawPath();
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") {
        ++count;
        tally(Answers {Trash::contains(url), Trash::isInTrash(url), Trash::isTrash(url)});
        return;
    }
    add(path.substr(0, slash), path.substr(slash + 1), [&url] { return url; });
}

void SelectionTrash::add(const FileEntry& entry)
{
    // Most entries hold their folder and name apart: no path is made for them.
    const FileEntry::PathPieces pieces = entry.pathPieces();
    if (pieces.tail.empty() || pieces.head.size() < 2 || pieces.head.back() != '/') {
        add(entry.url());
        return;
    }
    add(pieces.head.substr(0, pieces.head.size() - 1), pieces.tail, [&entry] { return entry.url(); });
}

void SelectionTrash::add(std::string_view folder, std::string_view name, const std::function<URL()>& url)
{
    ++count;
    const auto ask = [&url] {
        const URL item = url();
        return Answers {Trash::contains(item), Trash::isInTrash(item), Trash::isTrash(item)};
    };
    if (nameMatters(name)) {
        tally(ask());
        return;
    }
    if (!m_shared || folder != m_folder) {
        m_folder.assign(folder);
        m_shared = ask();
    }
    tally(*m_shared);
}

SelectionTrash SelectionTrash::of(const SelectionSum::Visit& visit)
{
    SelectionTrash facts;
    if (visit)
        visit([&](const FileEntry& entry) { facts.add(entry); });
    return facts;
}

} // namespace vf
