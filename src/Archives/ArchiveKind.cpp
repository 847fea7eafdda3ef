/*
 * Decides from the lower-cased name alone: the text after the last dot is looked up in the zip
 * list, then the tar list, then compound endings are tried, and nullopt means none fits.
 */
#include "Archives/ArchiveKind.h"

#include <QString>
#include <QStringList>

namespace vf {

std::optional<ArchiveKind> archiveKind(std::string_view fileName)
{
    static const QStringList zipExtensions = {"cbz", "zip", "jar", "war", "ear", "aar", "apk",
                                              "aab", "ipa", "nupkg", "vsix", "whl", "xpi"};
    static const QStringList tarExtensions = {"cbr", "cb7", "cbt", "tar", "tgz", "tbz", "tbz2", "txz", "tzst",
                                              "tlz", "7z", "rar", "cpio", "xar", "iso", "cab", "onepkg"};
    static const QStringList tarEndings = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                                           ".tar.lz", ".tar.lzma", ".tar.z"};
    const QString name = QString::fromUtf8(fileName.data(), qsizetype(fileName.size())).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    if (zipExtensions.contains(extension))
        return ArchiveKind::zip;
    if (tarExtensions.contains(extension))
        return ArchiveKind::tar;
    // The last dot leaves only "gz" of "a.tar.gz", which is in neither list, so the whole ending
    // is tested; a plain "a.gz" still gives nullopt.
    for (const QString& ending : tarEndings) {
        if (name.endsWith(ending))
            return ArchiveKind::tar;
    }
    return std::nullopt;
}

} // namespace vf
