#include "Platform/UserFolders.h"

#include "Platform/Account.h"
#include "Platform/SmallFile.h"

#include <QLoggingCategory>
#include <QString>

#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vf {
namespace {

struct Known {
    UserFolders::Kind kind;
    std::string_view key;
    std::string_view fallback;
};

constexpr std::array<Known, 3> kKnown {{
    {UserFolders::Kind::desktop, "XDG_DESKTOP_DIR", "Desktop"},
    {UserFolders::Kind::documents, "XDG_DOCUMENTS_DIR", "Documents"},
    {UserFolders::Kind::downloads, "XDG_DOWNLOAD_DIR", "Downloads"},
}};

Q_LOGGING_CATEGORY(lcUserFolders, "vellfiles.userfolders")

// The file is a few lines; anything longer is not one.
constexpr std::int64_t kMaximumSize = 64 * 1024;

bool skipBlanks(std::string_view& line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return !line.empty();
}

bool take(std::string_view& line, std::string_view prefix)
{
    if (!line.starts_with(prefix))
        return false;
    line.remove_prefix(prefix.size());
    return true;
}

// The path of one `KEY="value"` line: "$HOME/…" relative to home, or absolute; other forms are
// not the file's format and are skipped. Inside the quotes a backslash takes the next byte as it is.
std::optional<std::string> valueOf(std::string_view line, std::string_view key, const std::string& home)
{
    skipBlanks(line);
    if (!take(line, key))
        return std::nullopt;
    skipBlanks(line);
    if (!take(line, "="))
        return std::nullopt;
    skipBlanks(line);
    if (!take(line, "\""))
        return std::nullopt;
    std::string path;
    if (take(line, "$HOME/") || (line.starts_with("$HOME\"") && take(line, "$HOME")))
        path = home == "/" ? std::string() : home;
    else if (!line.starts_with('/'))
        return std::nullopt;
    std::string value;
    while (!line.empty() && line.front() != '"') {
        if (line.front() == '\\' && line.size() > 1)
            line.remove_prefix(1);
        value += line.front();
        line.remove_prefix(1);
    }
    if (value.find('\0') != std::string::npos)
        return std::nullopt;
    if (!path.empty() || !value.starts_with('/'))
        path += '/';
    path += value;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string configFolder(const std::string& home)
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string readSmallFile(const std::string& path)
{
    const auto bytes = SmallFile::read(path, kMaximumSize, SmallFile::Links::follow);
    if (!bytes) {
        if (bytes.error().reason != SmallFile::Failure::Reason::missing)
            qCWarning(lcUserFolders) << "Skipped the user folders in" << QString::fromLocal8Bit(path) << "("
                                     << bytes.error().description() << ")";
        return {};
    }
    return bytes->toStdString();
}

} // namespace

UserFolders::UserFolders(std::string home)
    : m_home(std::move(home))
{
}

UserFolders UserFolders::read()
{
    std::string home = Account::homeFolder();
    const std::string text = readSmallFile(configFolder(home) + "/user-dirs.dirs");
    return parse(text, std::move(home));
}

UserFolders UserFolders::parse(std::string_view text, std::string home)
{
    UserFolders folders(std::move(home));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // As the shell would read the file, a later line wins.
        for (const Known& known : kKnown) {
            if (auto value = valueOf(line, known.key, folders.m_home))
                folders.m_set[known.kind] = std::move(*value);
        }
    }
    return folders;
}

std::string UserFolders::path(Kind kind) const
{
    if (const auto set = m_set.find(kind); set != m_set.end())
        return set->second;
    for (const Known& known : kKnown) {
        if (known.kind == kind)
            return (m_home == "/" ? std::string() : m_home) + "/" + std::string(known.fallback);
    }
    return m_home;
}

} // namespace vf
