/*
 * Turns typed text into a URL in two stages: the first overload anchors relative text to the
 * folder, the second folds the parent of the result.
 */
#include "Support/TypedPath.h"

#include <sys/stat.h>

namespace vf::TypedPath {

URL location(const QString& of, const URL& in)
{
    const std::string typed = bytesOf(of);
    if (typed.starts_with('/'))
        return location(URL::fileURL(typed));
    if (!in.isFileURL())
        return location(in.appendingPathComponent(typed));
    std::string joined = in.path();
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += typed;
    struct stat status {};
    // stat follows links, so a link to a folder counts as a folder; a path that stat fails on does
    // not.
    const bool isDirectory = ::stat(joined.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return location(URL::fileURL(joined, isDirectory));
}

URL location(const URL& of)
{
    if (!of.isFileURL())
        return of;
    const std::string last = of.lastPathComponent();
    if (last == "." || last == ".." || last == "/" || last.empty())
        return of.lexicallyStandardized();
    // For /a/x/../link only /a/x/.. is folded, which gives /a/link.
    const URL parent = of.deletingLastPathComponent().lexicallyStandardized();
    return parent.appendingPathComponent(last, of.hasDirectoryPath());
}

} // namespace vf::TypedPath
