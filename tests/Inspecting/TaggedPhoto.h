#pragma once

#include "TestSupport/ProgramRun.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QImage>
#include <QLocale>
#include <QStandardPaths>

#include <clocale>
#include <optional>
#include <string>

namespace vf::test {

// The German locale built into a folder of the test with localedef; none when it cannot be.
inline std::optional<std::string> germanLocales(const TempTree& tree)
{
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty())
        return std::nullopt;
    const std::string folder = tree.path("locales");
    const ProgramRun run = runProgram({"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
    // Status 1 means warnings only: the locale was written.
    return run.status == 0 || run.status == 1 ? std::optional(folder) : std::nullopt;
}

inline bool hasExiftool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

// A small JPEG at `path` carrying a GPS position (Berlin), an exposure of 1/250 s and ƒ/1.8,
// written by exiftool; empty when a tool failed.
inline std::string taggedPhoto(const std::string& path)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(QString::fromStdString(path), "JPEG"))
        return {};
    const ProgramRun run = runProgram({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=52.520008",
                                       "-GPSLatitudeRef=N", "-GPSLongitude=13.404954", "-GPSLongitudeRef=E",
                                       "-ExposureTime=0.004", "-FNumber=1.8", path});
    return run.status == 0 ? path : std::string();
}

inline std::string taggedPhoto(TempTree& tree)
{
    return taggedPhoto(tree.path("berlin.jpg"));
}

// The C library and Qt in German (decimal comma) for a scope, from a folder of locales that
// germanLocales made; `active` tells whether the C library took it.
class GermanScope {
public:
    explicit GermanScope(const std::string& locales)
        : m_path("LOCPATH", locales)
        , m_before(std::setlocale(LC_ALL, nullptr))
    {
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanScope()
    {
        QLocale::setDefault(m_qtBefore);
        std::setlocale(LC_ALL, m_before.c_str());
    }
    GermanScope(const GermanScope&) = delete;
    GermanScope& operator=(const GermanScope&) = delete;

    bool active = false;

private:
    ScopedVariable m_path;
    std::string m_before;
    QLocale m_qtBefore;
};

} // namespace vf::test
