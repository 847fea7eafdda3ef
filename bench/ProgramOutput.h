#pragma once
// A program's standard output, trimmed, run without a shell.

#include <QProcess>
#include <QStringList>

#include <string>
#include <vector>

namespace vf::bench {

inline std::string programOutput(const std::vector<std::string>& arguments)
{
    QStringList rest;
    for (std::size_t k = 1; k < arguments.size(); ++k)
        rest.append(QString::fromStdString(arguments[k]));
    QProcess process;
    process.start(QString::fromStdString(arguments.front()), rest);
    process.waitForFinished(-1);
    return process.readAllStandardOutput().trimmed().toStdString();
}

} // namespace vf::bench
