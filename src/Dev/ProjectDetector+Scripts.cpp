// The four script readers of project detection: small line grammars, never a tool run.
#include "Dev/ProjectDetector.h"

#include "Support/TextFile.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace vf::ProjectDetector {

namespace {

// The most that is read of one file. readJSON refuses a cut file, since half an object does not
// parse; the line readers use what they got.
constexpr std::int64_t kManifestLimit = 1'048'576;
// Tested after a whole rule line, so the list can end longer: with 59 targets known, a line naming
// three new ones makes 62.
constexpr std::size_t kMakeTargetLimit = 60;

using Runner = ProjectScript::Runner;

// An unreadable file becomes none here, so the readers return an empty result instead of throwing.
std::optional<TextFile::Prefix> prefixOf(const URL& file)
{
    try {
        return TextFile::readPrefix(file, kManifestLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Strict UTF-8, split at LF.
std::optional<QStringList> linesOf(const URL& file)
{
    const std::optional<TextFile::Prefix> prefix = prefixOf(file);
    if (!prefix)
        return std::nullopt;
    const QByteArray& bytes = prefix->bytes;
    if (!isValidUTF8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return std::nullopt;
    // A CR LF pair counts as one character, not as a line end: only a lone LF separates.
    const QString text = QString::fromUtf8(bytes);
    // For "a\r\nb\nc" the LF at 2 is passed over and the one at 4 cuts, giving "a\r\nb" and "c".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        if (at > 0 && text[at - 1] == u'\r')
            continue;
        lines.push_back(text.sliced(start, at - start));
        start = at + 1;
    }
    // The rest after the last separator is a line too, so a file ending in LF yields a final empty
    // one, which the readers ignore.
    lines.push_back(text.sliced(start));
    return lines;
}

bool isBlank(QChar c) noexcept { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimmed(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// `characters` is a set, not a prefix: with "@-+", "@-echo hi" becomes "echo hi". Inner characters
// stay.
QStringView stripped(QStringView text, QStringView characters)
{
    while (!text.isEmpty() && characters.contains(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && characters.contains(text.back()))
        text.chop(1);
    return text;
}

// A name the runner would read as an option.
bool looksLikeOption(QStringView name) { return name.startsWith(u'-'); }

ProjectScript scriptOf(QString name, QString command, std::optional<QString> summary, Runner runner,
                       const URL& directory, const QString& source)
{
    return ProjectScript{std::move(name), std::move(command), std::move(summary), runner, directory, source};
}

std::optional<QString> presentOrNone(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The text is kept beside the object because packageScripts needs it to recover the order of the
// scripts. Text that is not a JSON object leaves `object` unset but still fills `text`.
PackageJSON readJSON(const URL& file)
{
    const std::optional<TextFile::Prefix> prefix = prefixOf(file);
    if (!prefix || prefix->isTruncated)
        return {};
    PackageJSON package;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(prefix->bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        package.object = document.object();
    package.text = QString::fromUtf8(prefix->bytes);
    return package;
}

// QJsonObject iterates by key, so the order in the file is found again by looking up each quoted
// key in the raw text. For {"scripts":{"test":"x","build":"y"}} the search starts at 10, finds
// "test" at 12 and "build" at 23, and test comes first.
std::vector<ProjectScript> packageScripts(const PackageJSON& package, Runner runner, const URL& directory)
{
    if (!package.object)
        return {};
    const QJsonValue scripts = package.object->value(QLatin1StringView("scripts"));
    if (!scripts.isObject())
        return {};
    const QString& text = package.text;
    const qsizetype found = text.indexOf(QLatin1StringView("\"scripts\""));
    const qsizetype start = found < 0 ? 0 : found + 9;

    std::vector<std::pair<qsizetype, ProjectScript>> placed;
    const QJsonObject members = scripts.toObject();
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (!member.value().isString() || looksLikeOption(member.key()))
            continue;
        // A key spelled with escapes in the file is not found literally; it sorts last, by name
        // among its like.
        const qsizetype at = text.indexOf(u'"' + member.key() + u'"', start);
        placed.emplace_back(at < 0 ? std::numeric_limits<qsizetype>::max() : at,
                            scriptOf(member.key(), member.value().toString(), std::nullopt, runner, directory,
                                     QStringLiteral("package.json")));
    }
    std::ranges::stable_sort(placed, [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    std::vector<ProjectScript> out;
    out.reserve(placed.size());
    for (auto& [at, script] : placed)
        out.push_back(std::move(script));
    return out;
}

std::vector<ProjectScript> cargoAliases(const URL& folder)
{
    URL file;
    QString source;
    struct stat status {};
    // The first file that exists decides, even when it cannot be read or holds no alias.
    for (const char* name : {".cargo/config.toml", ".cargo/config"}) {
        const URL candidate = folder.appendingPathComponent(name);
        if (::stat(candidate.path().c_str(), &status) == 0) {
            file = candidate;
            source = QString::fromLatin1(name);
            break;
        }
    }
    if (file.isEmpty())
        return {};
    const std::optional<QStringList> lines = linesOf(file);
    if (!lines)
        return {};
    std::vector<ProjectScript> out;
    bool inAliases = false;
    for (const QString& whole : *lines) {
        const QStringView line = trimmed(whole);
        if (line.startsWith(u'[')) {
            inAliases = line == u"[alias]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inAliases || equals < 0)
            continue;
        const QStringView key = trimmed(line.first(equals));
        const QStringView value = trimmed(line.sliced(equals + 1));
        if (key.isEmpty() || looksLikeOption(key))
            continue;
        QString expansion;
        // Both forms end as plain words: ["run", "--release"] loses its brackets, is split at the
        // comma, sheds spaces and quotes, and gives "cargo run --release".
        if (value.startsWith(u'[')) {
            QStringList words;
            for (const QStringView piece : stripped(value, u"[]").split(u',', Qt::SkipEmptyParts))
                words.push_back(stripped(piece, u" \"'").toString());
            expansion = words.join(u' ');
        } else {
            expansion = stripped(value, u"\"'").toString();
        }
        out.push_back(scriptOf(key.toString(), QStringLiteral("cargo ") + expansion, std::nullopt, Runner::cargo,
                               folder, source));
    }
    return out;
}

// A rule line adds its targets and remembers them in `pending`; the tab lines below fill in their
// command. "a b: c ## Both" followed by a tab and "@echo hi" gives a and b, each with the summary
// "Both" and the command "echo hi".
std::vector<ProjectScript> makeTargets(const URL& file, const URL& directory, const QString& source)
{
    const std::optional<QStringList> lines = linesOf(file);
    if (!lines)
        return {};
    std::vector<ProjectScript> targets;
    // Indexes rather than pointers, because `targets` moves its elements when it grows.
    std::vector<std::size_t> pending;
    for (const QString& line : *lines) {
        if (line.startsWith(u'\t')) {
            const QString command = stripped(trimmed(line), u"@-+").toString();
            for (const std::size_t index : pending)
                if (targets[index].command.isEmpty())
                    targets[index].command = command;
            continue;
        }
        pending.clear();
        const qsizetype colon = line.indexOf(u':');
        if (line.isEmpty() || line.front().isSpace() || line.startsWith(u'#') || line.startsWith(u'.') || colon < 0)
            continue;
        const QStringView names = QStringView(line).first(colon);
        const QStringView rest = QStringView(line).sliced(colon + 1);
        // Leaves out ":=" and "=" assignments, names computed from variables and "%" pattern
        // rules, none of which is a target to run by its name.
        if (rest.startsWith(u'=') || names.contains(u'=') || names.contains(u'$') || names.contains(u'%'))
            continue;
        const qsizetype hashes = rest.indexOf(QLatin1StringView("##"));
        const QString summary = hashes < 0 ? QString() : trimmed(rest.sliced(hashes + 2)).toString();
        for (const QStringView name : names.split(u' ', Qt::SkipEmptyParts)) {
            // The first rule for a name wins; a later one neither adds it again nor supplies its
            // command.
            const bool known = std::ranges::any_of(targets, [&](const ProjectScript& t) { return t.name == name; });
            if (known || looksLikeOption(name))
                continue;
            pending.push_back(targets.size());
            targets.push_back(scriptOf(name.toString(), QString(), presentOrNone(summary), Runner::make, directory,
                                       source));
        }
        if (targets.size() >= kMakeTargetLimit)
            break;
    }
    return targets;
}

namespace {

// Where a just recipe header's colon is: the first ":" outside quotes, unless ":=" makes the
// line an assignment.
std::optional<qsizetype> recipeColon(QStringView line)
{
    // Null means outside quotes; otherwise the quote that has to close. In build target="a:b": dep
    // the colon at 15 is passed over and the one at 18 is returned.
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u':') {
            if (i + 1 < line.size() && line[i + 1] == u'=')
                return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

// just treats a leading "_" as private, so such recipes are not offered.
bool isRecipeName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'_') || looksLikeOption(name))
        return false;
    return std::ranges::all_of(name, [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'-'; });
}

// Takes the lines in file order and carries what they say about the next header: its comment and
// whether it is private. It refers to the caller's directory and source, which have to outlive it.
struct JustReader {
    const URL& directory;
    const QString& source;
    std::vector<ProjectScript> recipes;
    std::optional<std::size_t> current;
    QString comment;
    bool isPrivate = false;

    // A blank line gets here, so a comment or attribute separated from its header by one does not
    // count.
    void clear()
    {
        current.reset();
        comment.clear();
        isPrivate = false;
    }

    void header(QStringView line)
    {
        const qsizetype space = line.indexOf(u' ');
        const QStringView first = space < 0 ? line : line.first(space);
        static const QStringList keywords {"set", "alias", "export", "import", "mod"};
        const std::optional<qsizetype> colon = recipeColon(line);
        // A setting or assignment uses up the comment above it, which must not become the summary
        // of a later recipe.
        if (keywords.contains(first) || !colon) {
            comment.clear();
            current.reset();
            return;
        }
        // @build arch="x": deps yields build: the head stops at the colon, the parameters go at
        // the first space, the leading "@" is dropped.
        const QStringView head = line.first(*colon);
        const qsizetype end = head.indexOf(u' ');
        QStringView name = end < 0 ? head : head.first(end);
        if (name.startsWith(u'@'))
            name = name.sliced(1);
        if (isPrivate || !isRecipeName(name)) {
            clear();
            return;
        }
        recipes.push_back(scriptOf(name.toString(), QString(), presentOrNone(comment), Runner::just, directory, source));
        current = recipes.size() - 1;
        comment.clear();
        isPrivate = false;
    }

    void line(const QString& whole)
    {
        if (whole.startsWith(u' ') || whole.startsWith(u'\t')) {
            if (current && recipes[*current].command.isEmpty())
                recipes[*current].command = stripped(trimmed(whole), u"@-").toString();
            // Reset after one line, so a longer body contributes just its start.
            current.reset();
            return;
        }
        const QStringView text = trimmed(whole);
        if (text.isEmpty()) {
            clear();
        } else if (text.startsWith(u'#')) {
            // Each comment line replaces the one before: the last line above the header becomes
            // the summary.
            comment = trimmed(text.sliced(1)).toString();
            current.reset();
        } else if (text.startsWith(u'[')) {
            isPrivate = isPrivate || text.contains(QLatin1StringView("private"));
            current.reset();
        } else {
            header(text);
        }
    }
};

} // namespace

std::vector<ProjectScript> justRecipes(const URL& file, const URL& directory, const QString& source)
{
    const std::optional<QStringList> lines = linesOf(file);
    if (!lines)
        return {};
    JustReader reader {directory, source, {}, {}, {}, false};
    for (const QString& line : *lines)
        reader.line(line);
    // A member of a local is not moved implicitly on return, so without std::move the list would
    // be copied.
    return std::move(reader.recipes);
}

} // namespace vf::ProjectDetector
