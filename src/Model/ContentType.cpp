#include "Model/ContentType.h"

#include "Platform/CpuPool.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

struct ContentType::Record {
    QMimeType type;
    QString name;
    QString comment;
    bool isDefault = false;
};

namespace {

const QMimeDatabase& database()
{
    static const QMimeDatabase shared;
    return shared;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

// Every type handed out, by name; records live as long as the process.
class Interned {
public:
    const ContentType::Record* record(const QMimeType& type)
    {
        const QString name = type.name();
        std::lock_guard lock(m_mutex);
        auto found = m_records.find(name);
        if (found != m_records.end())
            return found->second.get();
        auto made = std::make_unique<ContentType::Record>();
        made->type = type;
        made->name = name;
        made->comment = type.comment();
        made->isDefault = type.isDefault();
        return m_records.emplace(name, std::move(made)).first->second.get();
    }

private:
    std::mutex m_mutex;
    std::unordered_map<QString, std::unique_ptr<ContentType::Record>> m_records;
};

bool isAscii(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowered(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithLowered(std::string_view text, std::string_view lowerPrefix) noexcept
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lowered(text[i]) != lowerPrefix[i])
            return false;
    return true;
}

bool endsWithLowered(std::string_view text, std::string_view lowerSuffix) noexcept
{
    if (text.size() < lowerSuffix.size())
        return false;
    const std::size_t start = text.size() - lowerSuffix.size();
    for (std::size_t i = 0; i < lowerSuffix.size(); ++i)
        if (lowered(text[start + i]) != lowerSuffix[i])
            return false;
    return true;
}

// ContentType::globsFilePatterns() as the files' bytes.
std::optional<std::vector<std::string>> globsFileLines()
{
    // The database reads a folder from its cache only when it has one and may use it; otherwise
    // its patterns would come from elsewhere.
    if (!qEnvironmentVariableIsEmpty("QT_NO_MIME_CACHE"))
        return std::nullopt;
    const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                          QStandardPaths::LocateDirectory);
    // Without the main package the database falls back to a copy built into Qt.
    const bool hasMainPackage = std::any_of(folders.begin(), folders.end(), [](const QString& folder) {
        return QFileInfo::exists(folder + QLatin1String("/packages/freedesktop.org.xml"));
    });
    if (!hasMainPackage)
        return std::nullopt;
    // Every folder's globs are taken, also those a later folder's "__NOGLOBS__" drops: a pattern
    // too many only keeps some names from the memo, a pattern missing would give a wrong type.
    std::vector<std::string> patterns;
    for (const QString& folder : folders) {
        if (!QFileInfo::exists(folder + QLatin1String("/mime.cache")))
            return std::nullopt;
        QFile file(folder + QLatin1String("/globs2"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray text = file.readAll();
        const std::string_view all(text.constData(), std::size_t(text.size()));
        for (std::size_t start = 0; start < all.size();) {
            std::size_t end = all.find('\n', start);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string_view line = all.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line.front() == '#')
                continue;
            // weight:type:pattern, then flags
            std::array<std::string_view, 4> fields;
            std::size_t count = 0;
            for (std::size_t from = 0;; ++count) {
                const std::size_t colon = line.find(':', from);
                if (count < fields.size())
                    fields[count] = line.substr(from, colon == std::string_view::npos ? colon : colon - from);
                if (colon == std::string_view::npos)
                    break;
                from = colon + 1;
            }
            ++count;
            if (count < 3 || count > 4 || fields[2].empty())
                return std::nullopt;
            if (fields[2] != "__NOGLOBS__")
                patterns.emplace_back(fields[2]);
        }
    }
    return patterns;
}

// The globs of the database, split by what decides their matches. A glob "*." + P matches a
// name that does not start with a dot exactly when one of the name's texts from a dot to its end
// (its dot suffixes) matches ".P" in lower case, as the database compares: so the longest dot
// suffix that such a glob could match decides the type of every name no other glob could match,
// and is the memo's key. Every other glob ("Makefile", "README*", "*~") is kept as the literal
// text before its first wildcard and after its last, which any name it matches must start and
// end with; a name that could match one is never memoised.
class NameGlobs {
    friend const NameGlobs& nameGlobs();

public:
    // The memo key of the name, or none when the name must be asked of the database.
    std::optional<std::string_view> memoKey(std::string_view name) const
    {
        const std::size_t first = name.find('.');
        // A name that is all suffix ("*.txt" does not match ".txt") and letters whose lower case
        // is not their own ASCII letter are left to the database.
        if (first == 0 || (first != std::string_view::npos && !isAscii(name.substr(first))) || couldMatch(name))
            return std::nullopt;
        if (first == std::string_view::npos)
            return std::string_view();
        char lower[256];
        for (std::size_t dot = first; dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
            const std::string_view suffix = name.substr(dot);
            std::transform(suffix.begin(), suffix.end(), lower, lowered);
            const std::string_view lowerSuffix(lower, suffix.size());
            const bool could = m_suffixLiterals.find(lowerSuffix) != m_suffixLiterals.end()
                || std::any_of(m_suffixEnds.begin(), m_suffixEnds.end(), [lowerSuffix](const Ends& ends) {
                       return lowerSuffix.size() >= ends.start.size() + ends.end.size()
                           && lowerSuffix.starts_with(ends.start) && lowerSuffix.ends_with(ends.end);
                   });
            if (could)
                return suffix;   // the first found is the longest
        }
        return std::string_view();
    }

    bool couldMatch(std::string_view name) const
    {
        if (m_any)
            return true;
        if (!isAscii(name))
            return couldMatchText(QString::fromUtf8(name.data(), qsizetype(name.size())).toLower());
        // Most names have no literal of their first letter and length: no lowered copy to hash.
        if (name.size() >= m_shortestLiteral && name.size() <= m_longestLiteral
            && m_literalShapes[std::size_t(lowered(name.front()))][name.size()]) {
            char lower[256];
            std::transform(name.begin(), name.end(), lower, lowered);
            if (m_asciiLiterals.find(std::string_view(lower, name.size())) != m_asciiLiterals.end())
                return true;
        }
        // Patterns with a start are filed under its first letter, the others under their end's last.
        const auto matches = [name](const std::vector<Ends>& candidates) {
            return std::any_of(candidates.begin(), candidates.end(), [name](const Ends& ends) {
                return name.size() >= ends.start.size() + ends.end.size() && startsWithLowered(name, ends.start)
                    && endsWithLowered(name, ends.end);
            });
        };
        return !name.empty()
            && (matches(m_byFirst[std::size_t(lowered(name.front()))]) || matches(m_byLast[std::size_t(lowered(name.back()))]));
    }

private:
    struct Ends {
        std::string start;
        std::string end;
    };
    struct TextEnds {
        QString start;
        QString end;
    };

    NameGlobs()
    {
        if (const std::optional<std::vector<std::string>> patterns = globsFileLines()) {
            for (const std::string& pattern : *patterns)
                addBytes(pattern);
            return;
        }
        // Asking each type for its patterns reads every type's description file: far slower.
        for (const QMimeType& type : database().allMimeTypes()) {
            for (const QString& pattern : type.globPatterns())
                add(pattern.toLower());
        }
    }

    static bool isWildcard(QChar c) { return c == u'*' || c == u'?' || c == u'[' || c == u'\\'; }
    static bool isWildcard(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

    // Most patterns are ASCII suffixes: those are filed without going through QString, as add()
    // would file their lower case.
    void addBytes(std::string_view pattern)
    {
        if (!isAscii(pattern) || !pattern.starts_with("*.")) {
            add(QString::fromUtf8(pattern.data(), qsizetype(pattern.size())).toLower());
            return;
        }
        std::string suffix(pattern.substr(1));
        std::transform(suffix.begin(), suffix.end(), suffix.begin(), lowered);
        if (suffix.size() > 255)
            return;
        const std::size_t first = std::size_t(
            std::find_if(suffix.begin(), suffix.end(), [](char c) { return isWildcard(c); }) - suffix.begin());
        if (first == suffix.size()) {
            m_suffixLiterals.insert(std::move(suffix));
            return;
        }
        std::size_t last = suffix.size();
        while (last > 0 && !isWildcard(suffix[last - 1]) && suffix[last - 1] != ']')
            --last;
        m_suffixEnds.push_back({suffix.substr(0, first), suffix.substr(last)});
    }

    void addSuffix(const QString& suffix)
    {
        const QByteArray bytes = suffix.toUtf8();
        // Names are at most 255 bytes; a pattern with other letters than ASCII ones cannot match
        // a lowered ASCII suffix.
        if (bytes.size() > 255 || !isAscii(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
            return;
        qsizetype first = 0;
        while (first < suffix.size() && !isWildcard(suffix[first]))
            ++first;
        if (first == suffix.size()) {
            m_suffixLiterals.insert(bytes.toStdString());
            return;
        }
        qsizetype last = suffix.size();
        while (last > 0 && !isWildcard(suffix[last - 1]) && suffix[last - 1] != u']')
            --last;
        m_suffixEnds.push_back({suffix.left(first).toStdString(), suffix.mid(last).toStdString()});
    }

    void add(const QString& pattern)
    {
        if (pattern.startsWith(QLatin1String("*."))) {
            addSuffix(pattern.mid(1));
            return;
        }
        qsizetype first = 0;
        while (first < pattern.size() && !isWildcard(pattern[first]))
            ++first;
        if (first == pattern.size()) {
            m_textLiterals.push_back(pattern);
            const QByteArray bytes = pattern.toUtf8();
            // Names are at most 255 bytes.
            if (bytes.size() <= 255 && isAscii(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
                m_asciiLiterals.insert(bytes.toStdString());
                if (!bytes.isEmpty())
                    m_literalShapes[std::size_t(bytes.front())][std::size_t(bytes.size())] = true;
                m_shortestLiteral = std::min(m_shortestLiteral, std::size_t(bytes.size()));
                m_longestLiteral = std::max(m_longestLiteral, std::size_t(bytes.size()));
            }
            return;
        }
        // After the last wildcard: a bracket expression ends at its "]".
        qsizetype last = pattern.size();
        while (last > 0 && !isWildcard(pattern[last - 1]) && pattern[last - 1] != u']')
            --last;
        TextEnds ends {pattern.left(first), pattern.mid(last)};
        if (ends.start.isEmpty() && ends.end.isEmpty()) {
            m_any = true;
            return;
        }
        const QByteArray start = ends.start.toUtf8();
        const QByteArray end = ends.end.toUtf8();
        // A name of ASCII letters lowers to ASCII: a pattern with other letters cannot match it.
        if (isAscii(std::string_view(start.constData(), std::size_t(start.size())))
            && isAscii(std::string_view(end.constData(), std::size_t(end.size())))) {
            Ends ascii {start.toStdString(), end.toStdString()};
            if (!ascii.start.empty())
                m_byFirst[std::size_t(ascii.start.front())].push_back(std::move(ascii));
            else
                m_byLast[std::size_t(ascii.end.back())].push_back(std::move(ascii));
        }
        m_textEnds.push_back(std::move(ends));
    }

    bool couldMatchText(const QString& lower) const
    {
        if (m_textLiterals.contains(lower))
            return true;
        return std::any_of(m_textEnds.begin(), m_textEnds.end(), [&lower](const TextEnds& ends) {
            return lower.size() >= ends.start.size() + ends.end.size() && lower.startsWith(ends.start)
                && lower.endsWith(ends.end);
        });
    }

    std::unordered_set<std::string, TextHash, std::equal_to<>> m_suffixLiterals;
    std::vector<Ends> m_suffixEnds;
    bool m_any = false;
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_asciiLiterals;
    std::array<std::bitset<256>, 128> m_literalShapes;   // by first letter and length
    std::size_t m_shortestLiteral = SIZE_MAX;
    std::size_t m_longestLiteral = 0;
    std::array<std::vector<Ends>, 128> m_byFirst;
    std::array<std::vector<Ends>, 128> m_byLast;
    QStringList m_textLiterals;
    std::vector<TextEnds> m_textEnds;
};

// Types by memo key.
class NameMemo {
public:
    ContentType type(std::string_view key, std::string_view name)
    {
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_types.find(key); found != m_types.end())
                return found->second;
        }
        const ContentType type = ContentType::forFileNameUncached(name);
        std::lock_guard lock(m_mutex);
        m_types.emplace(std::string(key), type);
        return type;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, ContentType, TextHash, std::equal_to<>> m_types;
};

// The tables of the process, made on first use; the interned records and the memo are never
// destroyed, as types handed out may be read while the process exits.
Interned& interned()
{
    static Interned* const table = new Interned();
    return *table;
}

const NameGlobs& nameGlobs()
{
    static const NameGlobs patterns;
    return patterns;
}

NameMemo& nameMemo()
{
    static NameMemo* const memo = new NameMemo();
    return *memo;
}

} // namespace

ContentType ContentType::of(const QMimeType& type)
{
    if (!type.isValid())
        return {};
    return ContentType(interned().record(type));
}

ContentType ContentType::of(const std::optional<QMimeType>& type)
{
    return type ? of(*type) : ContentType();
}

ContentType ContentType::named(const QString& name)
{
    return of(database().mimeTypeForName(name));
}

ContentType ContentType::forFileName(std::string_view name)
{
    const std::optional<std::string_view> key = nameGlobs().memoKey(name);
    if (!key)
        return forFileNameUncached(name);
    // A listing asks for every name from several threads: each keeps what it was answered, so
    // the shared memo and its lock are met once per suffix and thread. Answers never change.
    thread_local std::unordered_map<std::string, ContentType, TextHash, std::equal_to<>> seen;
    if (auto found = seen.find(*key); found != seen.end())
        return found->second;
    const ContentType type = nameMemo().type(*key, name);
    seen.emplace(std::string(*key), type);
    return type;
}

void ContentType::prepare()
{
    // Two jobs side by side: the table from the globs files, and the database's own start (its
    // caches and list of types) with the type of every name no glob matches, such as most names
    // without an extension.
    static std::once_flag started;
    std::call_once(started, [] {
        startOnPool(cpuPool(), [] { nameGlobs(); });
        startOnPool(cpuPool(), [] { of(database().mimeTypeForName(QStringLiteral("application/octet-stream"))); });
    });
}

ContentType ContentType::forFileNameUncached(std::string_view name)
{
    return of(database().mimeTypeForFile(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                         QMimeDatabase::MatchExtension));
}

std::optional<QStringList> ContentType::globsFilePatterns()
{
    std::optional<std::vector<std::string>> lines = globsFileLines();
    if (!lines)
        return std::nullopt;
    QStringList patterns;
    patterns.reserve(qsizetype(lines->size()));
    for (const std::string& pattern : *lines)
        patterns.append(QString::fromUtf8(pattern.data(), qsizetype(pattern.size())));
    return patterns;
}

bool ContentType::stemPatternCouldMatch(std::string_view name)
{
    return nameGlobs().couldMatch(name);
}

const QMimeType& ContentType::mimeType() const noexcept
{
    return m_record->type;
}

const QString& ContentType::name() const noexcept
{
    return m_record->name;
}

const QString& ContentType::comment() const noexcept
{
    return m_record->comment;
}

bool ContentType::isDefault() const noexcept
{
    return m_record->isDefault;
}

std::optional<QMimeType> ContentType::optional() const
{
    return m_record ? std::optional<QMimeType>(m_record->type) : std::nullopt;
}

} // namespace vf
