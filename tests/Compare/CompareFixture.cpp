/*
 * Makes dated files in the left and right folders, runs the comparison on the calling thread and
 * turns its result into short text rows. Both compare overloads pass on the fixture's current
 * settings, so a test changes those before it calls.
 */
#include "Compare/CompareFixture.h"

#include <cmath>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::test {

void setTime(const std::string& path, double time)
{
    // Rounding down keeps the nanoseconds in the range utimensat accepts, also before 1970: -1.5
    // becomes -2 seconds plus 500,000,000 ns, where cutting off the fraction would leave a
    // negative remainder.
    const double whole = std::floor(time);
    const timespec times[2] = {{static_cast<time_t>(whole), static_cast<long>((time - whole) * 1e9)},
                               {static_cast<time_t>(whole), static_cast<long>((time - whole) * 1e9)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat " + path);
}

std::string CompareFixture::leftFile(const std::string& relative, const std::string& contents, double time)
{
    const std::string path = tree.file("left/" + relative, contents);
    setTime(path, time);
    return path;
}

std::string CompareFixture::rightFile(const std::string& relative, const std::string& contents, double time)
{
    const std::string path = tree.file("right/" + relative, contents);
    setTime(path, time);
    return path;
}

FolderCompare::Result CompareFixture::compare(bool contents, bool includeHidden) const
{
    const FolderCompare::Control control;
    return FolderCompare::compareHere(URL::fileURL(left), URL::fileURL(right), contents, includeHidden, control, {},
                                      settings);
}

FolderCompare::Result CompareFixture::compare(const FolderCompare::Control& control,
                                              const FolderCompare::Progress& progress, bool contents) const
{
    return FolderCompare::compareHere(URL::fileURL(left), URL::fileURL(right), contents, false, control, progress,
                                      settings);
}

std::vector<std::string> rows(const FolderCompare::Result& result)
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators, with an entry for each; a new kind in the middle would silently rename the rows
    // after it.
    static const char* const names[] = {"onlyLeft", "onlyRight", "leftNewer", "rightNewer",
                                        "changed",  "kindsDiffer", "unknown"};
    std::vector<std::string> out;
    for (const auto& difference : result.differences)
        out.push_back(std::string(names[static_cast<int>(difference.kind)]) + ":" + difference.id);
    return out;
}

} // namespace vf::test
