#include "Icons/DesktopEntryIcon.h"

#include "Platform/FileDescriptor.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::DesktopEntryIcon {

namespace {

// Real entry files are a few KiB; anything larger is not read.
constexpr off_t kLargestEntryFile = 256 * 1024;

} // namespace

std::optional<QString> parse(const QByteArray& text)
{
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Icon")
            continue;
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<QString> read(const std::string& path)
{
    // Non-blocking open so a FIFO in place of the file cannot hang the thread.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestEntryFile)
        return std::nullopt;
    QByteArray text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
        if (text.size() > kLargestEntryFile)
            break;
    }
    return parse(text);
}

} // namespace vf::DesktopEntryIcon
