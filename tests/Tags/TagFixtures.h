#pragma once

#include "Tags/TagStore.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace vf {

inline void PrintTo(const FinderTag& tag, std::ostream* out)
{
    *out << '"' << tag.name.toStdString() << "\"/" << tag.color;
}

namespace test {

inline QStringList englishLabels()
{
    return {"None", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
}

// A binary property list made of the given objects (1-byte offsets and references).
inline QByteArray bplist(const std::vector<QByteArray>& objects, std::uint8_t top = 0)
{
    QByteArray out("bplist00");
    std::vector<int> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(int(out.size()));
        out.append(object);
    }
    const int table = int(out.size());
    for (const int offset : offsets)
        out.append(char(offset));
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(1));
    out.append(QByteArray(7, '\0'));
    out.append(char(objects.size()));
    out.append(QByteArray(7, '\0'));
    out.append(char(top));
    out.append(QByteArray(7, '\0'));
    out.append(char(table));
    return out;
}

inline std::optional<QByteArray> attributeOf(const std::string& path, const char* name)
{
    char buffer[70000];
    const ssize_t size = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return QByteArray(buffer, qsizetype(size));
}

// Whether the folder's file system keeps user attributes (tmpfs before Linux 6.6 does not).
inline bool keepsUserAttributes(const std::string& file)
{
    if (::lsetxattr(file.c_str(), "user.vellfiles.probe", "1", 1, 0) != 0)
        return false;
    ::lremovexattr(file.c_str(), "user.vellfiles.probe");
    return true;
}

// The output of a tool, or none when it is not installed or fails.
inline std::optional<QByteArray> toolOutput(const QString& tool, const QStringList& arguments,
                                            const QByteArray& input = {})
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(tool, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace test
} // namespace vf
