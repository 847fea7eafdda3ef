/*
 * Turns a handful of theme colours into the text of a KDE colour scheme and stores it on disk.
 * text() builds the colour groups through group(), which derives the quieter shades by mixing the
 * given colours, and then adds the name and title bar sections. write() is independent of the
 * colours: it takes finished text and replaces the file by a rename, skipping the work when
 * nothing changed.
 */
#include "Platform/KdeColorScheme.h"

#include "Platform/FileDescriptor.h"
#include "Platform/ProgramFolder.h"
#include "Platform/SmallFile.h"
#include "Platform/WriteAll.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

QByteArray rgb(const QColor& colour)
{
    // Decimal parts without alpha, such as "255,128,0".
    return QByteArray::number(colour.red()) + ',' + QByteArray::number(colour.green()) + ','
        + QByteArray::number(colour.blue());
}

// Halfway between two colours: the quieter text and the alternate rows.
QColor mixed(const QColor& a, const QColor& b, double share = 0.5)
{
    // A share of 0 gives `a` and 1 gives `b`. White mixed with black at 0.04 is 0.96 per channel,
    // about 245 of 255.
    return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                            float(a.greenF() * (1 - share) + b.greenF() * share),
                            float(a.blueF() * (1 - share) + b.blueF() * share));
}

// One line per key; the name's line breaks would start keys of their own.
QByteArray line(const char* key, const QByteArray& value)
{
    QByteArray kept = value;
    kept.replace('\n', ' ').replace('\r', ' ');
    return QByteArray(key) + '=' + kept + '\n';
}

QByteArray group(const char* name, const QColor& background, const QColor& foreground, const QColor& accent)
{
    QByteArray text = QByteArray("[") + name + "]\n";
    text += line("BackgroundAlternate", rgb(mixed(background, foreground, 0.04)));
    text += line("BackgroundNormal", rgb(background));
    text += line("DecorationFocus", rgb(accent));
    text += line("DecorationHover", rgb(accent));
    text += line("ForegroundActive", rgb(accent));
    text += line("ForegroundInactive", rgb(mixed(foreground, background, 0.4)));
    text += line("ForegroundLink", rgb(accent));
    // The negative, neutral and positive colours are fixed, the same in every group and theme.
    text += line("ForegroundNegative", "218,68,83");
    text += line("ForegroundNeutral", "246,116,0");
    text += line("ForegroundNormal", rgb(foreground));
    text += line("ForegroundPositive", "39,174,96");
    text += line("ForegroundVisited", rgb(mixed(accent, foreground, 0.3)));
    return text + '\n';
}

} // namespace

QByteArray KdeColorScheme::text() const
{
    QByteArray text;
    text += group("Colors:Button", background, foreground, accent);
    text += group("Colors:Complementary", background, foreground, accent);
    text += group("Colors:Header", background, foreground, accent);
    // group() adds only the outer brackets, so this name comes out as the nested header
    // "[Colors:Header][Inactive]".
    text += group("Colors:Header][Inactive", background, foreground, accent);
    text += group("Colors:Selection", selection, selectionForeground, accent);
    text += group("Colors:Tooltip", background, foreground, accent);
    text += group("Colors:View", view, viewForeground, accent);
    text += group("Colors:Window", background, foreground, accent);
    text += "[General]\n";
    text += line("ColorScheme", name.toUtf8());
    text += line("Name", name.toUtf8());
    text += '\n';
    text += "[WM]\n";
    // Active and inactive title bars share the background; only the text and blend colours fade,
    // 40 percent of the way towards it.
    text += line("activeBackground", rgb(background));
    text += line("activeBlend", rgb(foreground));
    text += line("activeForeground", rgb(foreground));
    text += line("inactiveBackground", rgb(background));
    text += line("inactiveBlend", rgb(mixed(foreground, background, 0.4)));
    text += line("inactiveForeground", rgb(mixed(foreground, background, 0.4)));
    return text;
}

std::expected<std::string, int> KdeColorScheme::write(const std::string& folder, const std::string& fileName,
                                                      const QByteArray& text)
{
    // Only a plain name inside the folder is accepted. Refusing a leading dot also keeps schemes
    // apart from the temporary files below.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName.front() == '.')
        return std::unexpected(EINVAL);
    const FileDescriptor dir = ProgramFolder::open(folder, true);
    // An error of 0 would tell the caller nothing, so EACCES stands in when errno is unset.
    if (!dir)
        return std::unexpected(errno ? errno : EACCES);
    const std::string path = folder + '/' + fileName;
    // The limit is one byte above the text's size, so a longer file that merely begins with the
    // same text does not count as equal.
    if (const auto kept = SmallFile::readAt(dir.get(), fileName, text.size() + 1, SmallFile::Links::refuse);
        kept && *kept == text)
        return path;

    // A name of this write's own: two writes of one scheme at once (a theme switched back and
    // forth) would otherwise take each other's temporary file away.
    static std::atomic<unsigned> writes {0};
    // For example ".Dark.colors.4211.3.tmp": the process id separates programs, the counter
    // separates writes within one.
    const std::string temporary =
        '.' + fileName + '.' + std::to_string(::getpid()) + '.' + std::to_string(++writes) + ".tmp";
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    // O_EXCL fails on an existing name, hence the unlink before it: a killed process with the same
    // id may have left its file.
    const FileDescriptor file(
        ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return std::unexpected(errno);
    // The chain stops at the first failure, so the rename happens only after the content is
    // written and synced. Renaming earlier could leave an empty or partial scheme under the final
    // name after a power cut.
    int failed = 0;
    if (const auto written = writeAll(file.get(), std::string_view(text.constData(), std::size_t(text.size())));
        !written)
        failed = written.error();
    else if (::fsync(file.get()) != 0)
        failed = errno;
    // The scheme is ours to replace: a newer one of the same theme takes the older one's place.
    else if (::renameat(dir.get(), temporary.c_str(), dir.get(), fileName.c_str()) != 0)
        failed = errno;
    if (failed) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return std::unexpected(failed);
    }
    ::fsync(dir.get());
    // The folder's sync is for the rename to last through a crash; its result is not reported,
    // since the new scheme is already in place for readers.
    return path;
}

} // namespace vf
