#include "AppUpdates/AppStreamNotes.h"

#include "Platform/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace vf::AppStreamNotes {

namespace {

Q_LOGGING_CATEGORY(lcNotes, "vellfiles.updates")

constexpr std::size_t kChunk = 65'536;

using Clock = std::chrono::steady_clock;

// The part of a component id that names it: older catalogues end desktop applications' ids in
// ".desktop".
QStringView bareId(QStringView id)
{
    return id.endsWith(u".desktop") ? id.chopped(8) : id;
}

// A Debian version's upstream part: no epoch, no revision, no repack suffix ("+dfsg").
bool versionMatches(const QString& release, const QString& wanted)
{
    if (release == wanted)
        return true;
    QString upstream = wanted;
    if (const qsizetype colon = upstream.indexOf(QLatin1Char(':')); colon > 0) {
        bool digits = false;
        (void)upstream.left(colon).toUInt(&digits);
        if (digits)
            upstream = upstream.mid(colon + 1);
    }
    if (const qsizetype dash = upstream.lastIndexOf(QLatin1Char('-')); dash > 0)
        upstream.truncate(dash);
    if (release == upstream)
        return true;
    const qsizetype plus = upstream.indexOf(QLatin1Char('+'));
    return plus > 0 && release == upstream.left(plus);
}

// The notes being gathered from one release's description.
class Notes {
public:
    void beginBlock(bool item, int number)
    {
        m_current.clear();
        m_item = item;
        m_number = number;
        m_open = true;
    }
    void text(QStringView text)
    {
        if (m_open && m_current.size() < notesLimit)
            m_current += text;
    }
    void endBlock()
    {
        if (!m_open)
            return;
        m_open = false;
        const QString block = m_current.simplified();
        if (block.isEmpty())
            return;
        if (!m_text.isEmpty())
            m_text += m_item && m_lastWasItem ? QStringLiteral("\n") : QStringLiteral("\n\n");
        m_text += m_item ? (m_number > 0 ? QString::number(m_number) + QStringLiteral(". ") : QStringLiteral("• ")) + block
                         : block;
        m_lastWasItem = m_item;
        if (m_text.size() > notesLimit)
            m_text = m_text.left(notesLimit - 1) + QChar(0x2026);
    }
    const QString& result() const noexcept { return m_text; }

private:
    QString m_text;
    QString m_current;
    bool m_item = false;
    bool m_lastWasItem = false;
    bool m_open = false;
    int m_number = 0;
};

// Reads the components of one document as its bytes arrive.
class Scan {
public:
    explicit Scan(const Wanted& wanted) : m_wanted(wanted) {}

    // False once the document is refused; `m_refusal` says why.
    bool feed(const QByteArray& bytes)
    {
        m_reader.addData(bytes);
        return step();
    }
    // At the end of the bytes: the notes, or why there are none.
    std::expected<std::optional<QString>, Refusal> finish()
    {
        if (m_refusal)
            return std::unexpected(*m_refusal);
        if (m_found)
            return *m_found;
        if (!m_ended)
            return std::unexpected(Refusal::malformed);
        return std::nullopt;
    }
    bool done() const noexcept { return m_found.has_value() || m_refusal.has_value(); }

private:
    bool step()
    {
        while (!done()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true;
                m_refusal = Refusal::malformed;
                return false;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                m_refusal = Refusal::declarations;
                return false;
            case QXmlStreamReader::StartElement: start(); break;
            case QXmlStreamReader::EndElement: end(); break;
            case QXmlStreamReader::Characters: characters(); break;
            case QXmlStreamReader::EndDocument: m_ended = true; return true;
            default: break;
            }
        }
        return !m_refusal;
    }

    // The depth of the element just opened or about to close, 1 for the root.
    int depth() const { return int(m_path.size()); }
    bool under(int fromEnd, QStringView name) const
    {
        return depth() > fromEnd && m_path[m_path.size() - 1 - fromEnd] == name;
    }

    void start()
    {
        const QStringView name = m_reader.name();
        m_path.push_back(name.toString());
        // Translations are left out, with all they hold.
        if (m_skipDepth == 0 && !m_reader.attributes().value(QLatin1String("xml:lang")).isEmpty()
            && m_reader.attributes().value(QLatin1String("xml:lang")) != u"en")
            m_skipDepth = depth();
        if (m_skipDepth)
            return;
        if (name == u"component" && (depth() == 1 || under(1, u"components"))) {
            m_component = Component {};
            m_componentDepth = depth();
            return;
        }
        if (!m_componentDepth)
            return;
        const int inComponent = depth() - m_componentDepth;
        if (inComponent == 1 && (name == u"id" || name == u"pkgname")) {
            m_field.clear();
            m_inField = true;
        } else if (inComponent == 2 && name == u"release" && under(1, u"releases")) {
            const QString version = m_reader.attributes().value(QLatin1String("version")).toString();
            const bool first = !m_component.sawRelease;
            m_component.sawRelease = true;
            m_inRelease = !m_component.notes
                && (m_wanted.version.isEmpty() ? first : versionMatches(version, m_wanted.version));
            if (m_inRelease)
                m_notes = Notes {};
        } else if (m_inRelease && name == u"description" && inComponent == 3) {
            m_inDescription = true;
        } else if (m_inDescription && name == u"p") {
            m_notes.beginBlock(false, 0);
        } else if (m_inDescription && (name == u"ul" || name == u"ol")) {
            m_listNumber = name == u"ol" ? 0 : -1;
        } else if (m_inDescription && name == u"li") {
            m_notes.beginBlock(true, m_listNumber >= 0 ? ++m_listNumber : 0);
        }
    }

    void end()
    {
        const QString name = m_path.empty() ? QString() : m_path.back();
        const int closing = depth();
        if (m_skipDepth) {
            if (m_skipDepth == closing)
                m_skipDepth = 0;
            m_path.pop_back();
            return;
        }
        if (m_componentDepth && closing == m_componentDepth) {
            if (m_component.notes && matches(m_component))
                m_found = m_component.notes;
            m_componentDepth = 0;
        } else if (m_componentDepth) {
            const int inComponent = closing - m_componentDepth;
            if (inComponent == 1 && m_inField) {
                m_inField = false;
                const QString value = m_field.trimmed();
                if (name == u"id")
                    m_component.ids.push_back(value);
                else
                    m_component.packages.push_back(value);
            } else if (m_inDescription && (name == u"p" || name == u"li")) {
                m_notes.endBlock();
            } else if (m_inDescription && inComponent == 3 && name == u"description") {
                m_inDescription = false;
            } else if (m_inRelease && inComponent == 2 && name == u"release") {
                m_inRelease = false;
                m_component.notes = m_notes.result().isEmpty() ? std::optional<QString>(QString()) : m_notes.result();
            }
        }
        m_path.pop_back();
    }

    void characters()
    {
        if (m_skipDepth)
            return;
        if (m_inField && m_field.size() < 1024)
            m_field += m_reader.text();
        else if (m_inDescription)
            m_notes.text(m_reader.text());
    }

    struct Component {
        std::vector<QString> ids;
        std::vector<QString> packages;
        bool sawRelease = false;
        // The wanted release's notes (empty when it says nothing), once it was read.
        std::optional<QString> notes;
    };

    bool matches(const Component& component) const
    {
        for (const QString& id : component.ids)
            for (const QString& wanted : m_wanted.ids)
                if (!id.isEmpty() && bareId(id) == bareId(wanted))
                    return true;
        const QString package = m_wanted.package.section(QLatin1Char(':'), 0, 0);
        for (const QString& name : component.packages)
            if (!package.isEmpty() && name == package)
                return true;
        return false;
    }

    const Wanted& m_wanted;
    QXmlStreamReader m_reader;
    std::optional<Refusal> m_refusal;
    std::vector<QString> m_path;
    int m_skipDepth = 0;
    int m_componentDepth = 0;
    Component m_component;
    bool m_inField = false;
    QString m_field;
    bool m_inRelease = false;
    bool m_inDescription = false;
    int m_listNumber = -1;
    Notes m_notes;
    bool m_ended = false;
    std::optional<std::optional<QString>> m_found;
};

// Chunks of a document in order; an empty chunk ends it. The errno of a failed read.
using Chunks = std::function<std::expected<QByteArray, int>()>;

std::expected<std::optional<QString>, Refusal> scan(const Chunks& next, const Wanted& wanted, const Settings& settings)
{
    const Clock::time_point deadline = Clock::now() + settings.timeLimit;
    const auto late = [&] { return settings.token.isCancelled() || Clock::now() >= deadline; };
    Scan document(wanted);
    std::int64_t stored = 0;
    std::int64_t plain = 0;
    std::optional<z_stream> inflating;
    const auto stop = [&](std::optional<Refusal> why) -> std::expected<std::optional<QString>, Refusal> {
        if (inflating)
            inflateEnd(&*inflating);
        if (why)
            return std::unexpected(*why);
        return document.finish();
    };
    QByteArray out(int(kChunk), Qt::Uninitialized);
    while (!document.done()) {
        if (late())
            return stop(Refusal::timedOut);
        const std::expected<QByteArray, int> chunk = next();
        if (!chunk)
            return stop(Refusal::unreadable);
        if (chunk->isEmpty())
            break;
        stored += chunk->size();
        if (stored > settings.limit)
            return stop(Refusal::tooLarge);
        if (stored == chunk->size() && chunk->size() >= 2 && quint8(chunk->at(0)) == 0x1f && quint8(chunk->at(1)) == 0x8b) {
            inflating.emplace();
            *inflating = {};
            if (inflateInit2(&*inflating, 16 + MAX_WBITS) != Z_OK) {
                inflating.reset();
                return stop(Refusal::unreadable);
            }
        }
        if (!inflating) {
            plain += chunk->size();
            document.feed(*chunk);
            continue;
        }
        z_stream& z = *inflating;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk->constData()));
        z.avail_in = uInt(chunk->size());
        while (z.avail_in > 0 && !document.done()) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return stop(Refusal::malformed);
            const qsizetype made = out.size() - qsizetype(z.avail_out);
            plain += made;
            if (plain > settings.limit)
                return stop(Refusal::tooLarge);
            if (made > 0)
                document.feed(QByteArray(out.constData(), made));
            // A gzip file may hold several members one after the other.
            if (status == Z_STREAM_END && z.avail_in > 0 && inflateReset(&z) != Z_OK)
                return stop(Refusal::malformed);
            if (status == Z_BUF_ERROR && made == 0)
                break;
            if (late())
                return stop(Refusal::timedOut);
        }
    }
    return stop(std::nullopt);
}

// Catalogue files of a folder, in name order: the XML ones (YAML catalogues are another format).
std::vector<std::string> cataloguesIn(const std::string& folder)
{
    std::vector<std::string> files;
    const QDir dir(QString::fromStdString(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.xml"), QStringLiteral("*.xml.gz")}, QDir::Files, QDir::Name))
        files.push_back(folder + '/' + QFile::encodeName(name).toStdString());
    return files;
}

std::optional<QString> firstNotes(const std::vector<std::string>& files, const Wanted& wanted, const Settings& settings)
{
    for (const std::string& file : files) {
        if (settings.token.isCancelled())
            return std::nullopt;
        const auto notes = readFile(file, wanted, settings);
        if (!notes) {
            qCWarning(lcNotes) << "Release notes not read from" << QString::fromStdString(file) << describe(notes.error());
            continue;
        }
        if (*notes && !(*notes)->isEmpty())
            return *notes;
    }
    return std::nullopt;
}

std::string environmentOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::string(value) : fallback;
}

} // namespace

Settings Settings::system()
{
    Settings made;
    made.catalogueFolders = {"/usr/share/swcatalog/xml", "/var/lib/swcatalog/xml", "/var/cache/swcatalog/xml",
                             "/usr/share/app-info/xmls", "/var/lib/app-info/xmls", "/var/cache/app-info/xmls"};
    const std::string home = environmentOr("HOME", {});
    const std::string data = environmentOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
    if (const std::string user = environmentOr("FLATPAK_USER_DIR", data.empty() ? std::string() : data + "/flatpak");
        !user.empty())
        made.flatpakInstallations.push_back(user);
    made.flatpakInstallations.push_back(environmentOr("FLATPAK_SYSTEM_DIR", "/var/lib/flatpak"));
    return made;
}

QString describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::tooLarge: return QStringLiteral("it is too large");
    case Refusal::declarations: return QStringLiteral("it declares a document type (entities)");
    case Refusal::malformed: return QStringLiteral("it is not well-formed");
    case Refusal::timedOut: return QStringLiteral("reading it took too long");
    case Refusal::unreadable: return QStringLiteral("it could not be read");
    }
    return {};
}

std::expected<std::optional<QString>, Refusal> read(const QByteArray& document, const Wanted& wanted,
                                                    const Settings& settings)
{
    qsizetype at = 0;
    const Chunks next = [&]() -> std::expected<QByteArray, int> {
        const QByteArray chunk = document.mid(at, qsizetype(kChunk));
        at += chunk.size();
        return chunk;
    };
    return scan(next, wanted, settings);
}

std::expected<std::optional<QString>, Refusal> readFile(const std::string& path, const Wanted& wanted,
                                                        const Settings& settings)
{
    auto opened = SmallFile::open(path, settings.limit, SmallFile::Links::follow);
    if (!opened)
        return std::unexpected(opened.error().reason == SmallFile::Failure::Reason::tooLarge ? Refusal::tooLarge
                                                                                             : Refusal::unreadable);
    const int fd = opened->fd.get();
    const Chunks next = [fd]() -> std::expected<QByteArray, int> {
        return SmallFile::readSome(fd, std::int64_t(kChunk), std::int64_t(kChunk));
    };
    return scan(next, wanted, settings);
}

std::optional<QString> find(const Wanted& wanted, const std::optional<QString>& flatpakRemote, const Settings& settings)
{
    std::vector<std::string> files;
    if (flatpakRemote) {
        const std::string remote = QFile::encodeName(*flatpakRemote).toStdString();
        if (remote.empty() || remote.front() == '.' || remote.find('/') != std::string::npos)
            return std::nullopt;
        for (const std::string& installation : settings.flatpakInstallations) {
            const std::string root = installation + "/appstream/" + remote;
            for (const QString& arch : QDir(QString::fromStdString(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                for (const char* name : {"/active/appstream.xml.gz", "/active/appstream.xml"})
                    if (const std::string file = root + '/' + QFile::encodeName(arch).toStdString() + name;
                        ::access(file.c_str(), F_OK) == 0)
                        files.push_back(file);
        }
    } else {
        for (const std::string& folder : settings.catalogueFolders)
            for (std::string& file : cataloguesIn(folder))
                files.push_back(std::move(file));
    }
    return firstNotes(files, wanted, settings);
}

} // namespace vf::AppStreamNotes
