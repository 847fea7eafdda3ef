/*
 * Searches AppStream catalogues for one release's notes and returns them as plain text. find()
 * lists the candidate files, firstNotes() tries them in order, and readFile() or read() hands a
 * document's bytes to a Source, which unpacks gzip and enforces the size and time limits. The
 * Source feeds either Scan, for XML, or Dep11, for YAML; both collect ids, packages and release
 * notes per component and decide on a match only when that component ends. Both build their text
 * with Notes, so the two formats give the same layout. The readers hold Wanted and Settings by
 * reference, so these must outlive the call.
 */
#include "AppUpdates/AppStreamNotes.h"

#include "Platform/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <yaml.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    // 8 is the length of ".desktop", so "org.example.App.desktop" and "org.example.App" compare
    // equal once both sides pass through here.
    return id.endsWith(u".desktop") ? id.chopped(8) : id;
}

// A Debian version's upstream part: no epoch, no revision, no repack suffix ("+dfsg").
bool versionMatches(const QString& release, const QString& wanted)
{
    // The comparison goes from strict to loose, stripping a little more each time. With wanted
    // "1:2.4.1+dfsg-3" the candidates are that string, then "2.4.1+dfsg", then "2.4.1".
    if (release == wanted)
        return true;
    QString upstream = wanted;
    // Only an all-digit prefix counts as an epoch; with any other text before the colon the string
    // is kept whole.
    if (const qsizetype colon = upstream.indexOf(QLatin1Char(':')); colon > 0) {
        bool digits = false;
        (void)upstream.left(colon).toUInt(&digits);
        if (digits)
            upstream = upstream.mid(colon + 1);
    }
    // The last dash is the one that starts the revision, so "2.0-rc1-1" keeps its own dash and
    // becomes "2.0-rc1".
    if (const qsizetype dash = upstream.lastIndexOf(QLatin1Char('-')); dash > 0)
        upstream.truncate(dash);
    // Tested before the "+" is cut, so an upstream version that itself contains a plus, such as
    // "1.0+git5", can still match in full.
    if (release == upstream)
        return true;
    const qsizetype plus = upstream.indexOf(QLatin1Char('+'));
    return plus > 0 && release == upstream.left(plus);
}

// One shared id or one shared package name is enough; the two lists are alternatives, not joint
// conditions.
bool matchesComponent(const Wanted& wanted, const std::vector<QString>& ids, const std::vector<QString>& packages)
{
    // The emptiness test keeps a component with a blank id from matching a blank wanted id. The
    // package loop below guards against the same thing.
    for (const QString& id : ids)
        for (const QString& wantedId : wanted.ids)
            if (!id.isEmpty() && bareId(id) == bareId(wantedId))
                return true;
    // Drops whatever follows a colon, so "libfoo:amd64" is compared as "libfoo"; a name without a
    // colon passes unchanged.
    const QString package = wanted.package.section(QLatin1Char(':'), 0, 0);
    for (const QString& name : packages)
        if (!package.isEmpty() && name == package)
            return true;
    return false;
}

// The notes being gathered from one release's description.
class Notes {
public:
    // Blocks do not nest: beginning one discards the text of a block that is still open. A number
    // of 0 means a bulleted item, or no item at all when `item` is false.
    void beginBlock(bool item, int number)
    {
        m_current.clear();
        m_item = item;
        m_number = number;
        m_open = true;
    }
    void text(QStringView text)
    {
        // Text outside a block, such as the indentation between elements, is dropped. The size is
        // tested before appending, so one piece may overshoot the limit; endBlock() makes the
        // exact cut.
        if (m_open && m_current.size() < notesLimit)
            m_current += text;
    }
    void endBlock()
    {
        // A closing tag whose block has already ended adds nothing.
        if (!m_open)
            return;
        m_open = false;
        // Catalogue markup is often wrapped and indented, so runs of white space, line breaks
        // included, become single spaces.
        const QString block = m_current.simplified();
        if (block.isEmpty())
            return;
        // Two list items in a row are set apart by one line break; any other pair of blocks gets
        // an empty line between them. Nothing precedes the first block.
        if (!m_text.isEmpty())
            m_text += m_item && m_lastWasItem ? QStringLiteral("\n") : QStringLiteral("\n\n");
        m_text += m_item ? (m_number > 0 ? QString::number(m_number) + QStringLiteral(". ") : QStringLiteral("• ")) + block
                         : block;
        m_lastWasItem = m_item;
        // Keeps 16,383 characters and adds an ellipsis, which makes exactly notesLimit. Blocks
        // added later are cut off again at the same place, so the result stays stable however many
        // follow.
        if (m_text.size() > notesLimit)
            m_text = m_text.left(notesLimit - 1) + QChar(0x2026);
    }
    const QString& result() const noexcept { return m_text; }

private:
    QString m_text;
    QString m_current;
    bool m_item = false;
    // Describes the last block that was actually written; empty blocks leave it alone, so they do
    // not change the spacing.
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
        // The order matters. A match stops the reading early, so m_ended is normally still false
        // then and must not be tested before m_found.
        if (m_refusal)
            return std::unexpected(*m_refusal);
        if (m_found)
            return *m_found;
        // Bytes that stop before the root element closes are an error, not a document without
        // notes. An empty document ends here too.
        if (!m_ended)
            return std::unexpected(Refusal::malformed);
        return std::nullopt;
    }
    // The loops in step() and scanXml() stop on this, so nothing is parsed after a match or a
    // refusal.
    bool done() const noexcept { return m_found.has_value() || m_refusal.has_value(); }

private:
    bool step()
    {
        while (!done()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                // The reader has merely used up the bytes it was given. This error is recoverable:
                // after the next addData() parsing continues where it stopped, even in the middle
                // of a tag.
                if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true;
                m_refusal = Refusal::malformed;
                return false;
            // A document type declaration stands before the root element, so such a document is
            // refused before any of its components are looked at.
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
    // Counts outwards from the innermost open element: 0 is the element itself, 1 its parent. The
    // depth test keeps the index from falling below zero at the root.
    bool under(int fromEnd, QStringView name) const
    {
        return depth() > fromEnd && m_path[m_path.size() - 1 - fromEnd] == name;
    }

    void start()
    {
        const QStringView name = m_reader.name();
        // Pushed even inside a skipped translation, because end() pops once for every closing tag
        // and the depths must stay in step.
        m_path.push_back(name.toString());
        // Translations are left out, with all they hold.
        if (m_skipDepth == 0 && !m_reader.attributes().value(QLatin1String("xml:lang")).isEmpty()
            && m_reader.attributes().value(QLatin1String("xml:lang")) != u"en")
            m_skipDepth = depth();
        if (m_skipDepth)
            return;
        // Accepts a component as the root, as in a metainfo file, or directly inside "components",
        // as in a catalogue.
        if (name == u"component" && (depth() == 1 || under(1, u"components"))) {
            m_component = Component {};
            m_componentDepth = depth();
            return;
        }
        if (!m_componentDepth)
            return;
        // Levels relative to the component, so both document shapes share the tests below: "id"
        // and "releases" are at 1, "release" at 2 and the release's "description" at 3. An "id"
        // nested deeper, or the component's own description at 1, is thereby ignored.
        const int inComponent = depth() - m_componentDepth;
        if (inComponent == 1 && (name == u"id" || name == u"pkgname")) {
            m_field.clear();
            m_inField = true;
        } else if (inComponent == 2 && name == u"release" && under(1, u"releases")) {
            const QString version = m_reader.attributes().value(QLatin1String("version")).toString();
            const bool first = !m_component.sawRelease;
            m_component.sawRelease = true;
            // Without a wanted version only the first release listed qualifies; otherwise the
            // first whose version matches. Once notes are set, later releases of the component are
            // passed over.
            m_inRelease = !m_component.notes
                && (m_wanted.version.isEmpty() ? first : versionMatches(version, m_wanted.version));
            if (m_inRelease)
                m_notes = Notes {};
        } else if (m_inRelease && name == u"description" && inComponent == 3) {
            m_inDescription = true;
        } else if (m_inDescription && name == u"p") {
            m_notes.beginBlock(false, 0);
        } else if (m_inDescription && (name == u"ul" || name == u"ol")) {
            // -1 marks a bulleted list. An ordered list starts at 0 and is raised before use, so
            // its items are numbered 1, 2, 3.
            m_listNumber = name == u"ol" ? 0 : -1;
        } else if (m_inDescription && name == u"li") {
            m_notes.beginBlock(true, m_listNumber >= 0 ? ++m_listNumber : 0);
        }
    }

    void end()
    {
        // Taken from the path, which still contains the closing element; it is popped last, so
        // depth() here equals the value start() saw for the same element.
        const QString name = m_path.empty() ? QString() : m_path.back();
        const int closing = depth();
        // Only the element that began the skipping ends it. A translated paragraph at depth 6 sets
        // 6, its children close at 7 or deeper, and its own end at 6 clears the mark without
        // ending a block, as none was begun.
        if (m_skipDepth) {
            if (m_skipDepth == closing)
                m_skipDepth = 0;
            m_path.pop_back();
            return;
        }
        if (m_componentDepth && closing == m_componentDepth) {
            // Matching waits for the closing tag because ids and package names may come after the
            // releases.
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
                // Set even when the release has no text: an empty string says the wanted release
                // was read, while no value says it was not seen. It also stops a later release
                // from taking its place.
                m_component.notes = m_notes.result().isEmpty() ? std::optional<QString>(QString()) : m_notes.result();
            }
        }
        m_path.pop_back();
    }

    void characters()
    {
        if (m_skipDepth)
            return;
        // The reader may deliver one element's text in several pieces, so they are appended; past
        // 1024 characters no further piece is added. Inline elements inside a paragraph need no
        // case of their own, since their text arrives here as well.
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
        return matchesComponent(m_wanted, component.ids, component.packages);
    }

    const Wanted& m_wanted;
    QXmlStreamReader m_reader;
    std::optional<Refusal> m_refusal;
    // Names of the open elements, root first; its size is the current depth.
    std::vector<QString> m_path;
    // Depth of the element that started the skipping, or 0 for none; real depths begin at 1, so 0
    // is free to mean that.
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
    // The outer optional says the search is over, the inner one holds the notes, in the form
    // finish() returns.
    std::optional<std::optional<QString>> m_found;
};

// Chunks of a document in order; an empty chunk ends it. The errno of a failed read.
using Chunks = std::function<std::expected<QByteArray, int>()>;

// A document's bytes, uncompressed when they start as gzip, within the size and time limits.
class Source {
public:
    // The time limit starts to run here, so each document gets its full allowance. It is only
    // checked in next(), between pieces; a read that blocks is not interrupted.
    Source(Chunks next, const Settings& settings)
        : m_next(std::move(next)), m_settings(settings), m_deadline(Clock::now() + settings.timeLimit)
    {
    }
    ~Source()
    {
        // Freed only after inflateInit2() succeeded. Copying is disabled because a second Source
        // would free the same zlib state again.
        if (m_inflating)
            inflateEnd(&m_z);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The next piece of the document; empty at its end.
    std::expected<QByteArray, Refusal> next()
    {
        for (;;) {
            if (m_settings.token.isCancelled() || Clock::now() >= m_deadline)
                return std::unexpected(Refusal::timedOut);
            // Input left from the last chunk is used up before another is fetched, because
            // fetching replaces the buffer zlib still points into.
            if (m_inflating && m_z.avail_in > 0)
                return inflated();
            const std::expected<QByteArray, int> chunk = m_next();
            if (!chunk)
                return std::unexpected(Refusal::unreadable);
            if (chunk->isEmpty()) {
                // A gzip stream cut short is no document.
                if (m_inflating && !m_ended)
                    return std::unexpected(Refusal::malformed);
                return QByteArray();
            }
            // Counts bytes as they come from storage; the uncompressed size has its own count in
            // inflated(). Both are held to the same limit.
            m_stored += chunk->size();
            if (m_stored > m_settings.limit)
                return std::unexpected(Refusal::tooLarge);
            // The totals are equal only for the first chunk, so the two gzip marker bytes are
            // looked for at the start of the document and nowhere else.
            if (m_stored == chunk->size() && chunk->size() >= 2 && quint8(chunk->at(0)) == 0x1f && quint8(chunk->at(1)) == 0x8b) {
                // Adding 16 tells zlib to expect a gzip header and trailer. The zeroed m_z selects
                // zlib's default allocators.
                if (inflateInit2(&m_z, 16 + MAX_WBITS) != Z_OK)
                    return std::unexpected(Refusal::unreadable);
                m_inflating = true;
            }
            if (!m_inflating) {
                m_plain += chunk->size();
                return *chunk;
            }
            // The member keeps the bytes alive while next_in points into them. The loop then comes
            // round, checks the limits again and returns the first inflated piece.
            m_input = *chunk;
            m_z.next_in = reinterpret_cast<Bytef*>(m_input.data());
            m_z.avail_in = uInt(m_input.size());
        }
    }

private:
    std::expected<QByteArray, Refusal> inflated()
    {
        QByteArray out(qsizetype(kChunk), Qt::Uninitialized);
        // A gzip file may hold several members one after the other.
        if (m_ended) {
            // Called only with input left over, so a finished member must be followed by another
            // gzip header; other trailing bytes make the document malformed. The reset leaves the
            // input position untouched.
            if (inflateReset(&m_z) != Z_OK)
                return std::unexpected(Refusal::malformed);
            m_ended = false;
        }
        m_z.next_out = reinterpret_cast<Bytef*>(out.data());
        m_z.avail_out = uInt(out.size());
        const int status = inflate(&m_z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible with the present buffers, and zlib
        // allows the call to be repeated, so it is not treated as damage.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return std::unexpected(Refusal::malformed);
        m_ended = status == Z_STREAM_END;
        // avail_out is what remains unused: with 1,536 left of 65,536, the piece is 64,000 bytes
        // long.
        out.truncate(out.size() - qsizetype(m_z.avail_out));
        // Checked after every piece, so a small file that expands enormously is stopped at most 64
        // KiB past the limit.
        m_plain += out.size();
        if (m_plain > m_settings.limit)
            return std::unexpected(Refusal::tooLarge);
        if (out.isEmpty() && m_z.avail_in > 0 && !m_ended)
            return std::unexpected(Refusal::malformed);
        return out;
    }

    Chunks m_next;
    const Settings& m_settings;
    Clock::time_point m_deadline;
    z_stream m_z {};
    bool m_inflating = false;
    bool m_ended = false;
    QByteArray m_input;
    std::int64_t m_stored = 0;
    std::int64_t m_plain = 0;
};

std::expected<std::optional<QString>, Refusal> scanXml(Source& source, const Wanted& wanted)
{
    // Reading ends as soon as the scan has its answer, so whatever follows a match in the file is
    // neither inflated nor checked.
    Scan document(wanted);
    while (!document.done()) {
        const std::expected<QByteArray, Refusal> piece = source.next();
        if (!piece)
            return std::unexpected(piece.error());
        if (piece->isEmpty())
            break;
        // An empty piece comes only at the end: inflating may make nothing of a whole chunk.
        document.feed(*piece);
    }
    return document.finish();
}

// The notes in a release description's markup, as the XML catalogues give it.
QString notesOfMarkup(const QString& markup)
{
    // The markup usually holds several elements side by side, while XML needs a single root, hence
    // the wrapper. It counts as depth 1.
    QXmlStreamReader reader(QStringLiteral("<description>") + markup + QStringLiteral("</description>"));
    Notes notes;
    int skipDepth = 0;
    int depth = 0;
    int number = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView lang = reader.attributes().value(QLatin1String("xml:lang"));
            if (!skipDepth && !lang.isEmpty() && lang != u"en")
                skipDepth = depth;
            if (skipDepth)
                break;
            const QStringView name = reader.name();
            if (name == u"p")
                notes.beginBlock(false, 0);
            else if (name == u"ul" || name == u"ol")
                number = name == u"ol" ? 0 : -1;
            else if (name == u"li")
                notes.beginBlock(true, number >= 0 ? ++number : 0);
            break;
        }
        case QXmlStreamReader::EndElement:
            // With nothing skipped skipDepth is 0 and never equals depth, which is at least 1 at a
            // closing tag.
            if (skipDepth == depth)
                skipDepth = 0;
            else if (!skipDepth && (reader.name() == u"p" || reader.name() == u"li"))
                notes.endBlock();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (!skipDepth)
                notes.text(reader.text());
            break;
        default: break;
        }
    }
    // On broken markup the blocks gathered so far are dropped too, rather than showing half of the
    // notes.
    return reader.hasError() ? QString() : notes.result();
}

// One component of a DEP-11 catalogue (the YAML form Debian's apt downloads): a document per
// component, its "ID", "Package" and "Releases", each release's "version" and "description",
// whose "C" value is the untranslated markup.
class Dep11 {
public:
    explicit Dep11(const Wanted& wanted) : m_wanted(wanted) {}

    std::expected<std::optional<QString>, Refusal> run(Source& source)
    {
        yaml_parser_t parser;
        if (!yaml_parser_initialize(&parser))
            return std::unexpected(Refusal::unreadable);
        // The parser keeps a pointer to this for its callback, so it has to live until
        // yaml_parser_delete().
        Input input {source, {}, 0, std::nullopt};
        yaml_parser_set_input(&parser, &Dep11::read, &input);
        std::optional<Refusal> refusal;
        bool ended = false;
        while (!m_found && !refusal && !ended) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) {
                // Parsing fails either because read() reported an error, whose reason is then
                // stored in the input, or because the YAML itself is wrong. No event was
                // delivered, so there is none to delete.
                refusal = input.refusal.value_or(Refusal::malformed);
                break;
            }
            switch (event.type) {
            // An alias repeats a node: the YAML way to the entity bombs of XML.
            case YAML_ALIAS_EVENT: refusal = Refusal::declarations; break;
            case YAML_STREAM_END_EVENT: ended = true; break;
            // Every YAML document is a component of its own, so nothing gathered from the previous
            // one may carry over.
            case YAML_DOCUMENT_START_EVENT: m_component = {}; m_stack.clear(); break;
            case YAML_DOCUMENT_END_EVENT: endComponent(); break;
            case YAML_MAPPING_START_EVENT: open(true); break;
            case YAML_SEQUENCE_START_EVENT: open(false); break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT: close(); break;
            case YAML_SCALAR_EVENT:
                // Makes a QString of its own, since the event's buffer is released at the end of
                // this round.
                scalar(QString::fromUtf8(reinterpret_cast<const char*>(event.data.scalar.value),
                                         qsizetype(event.data.scalar.length)));
                break;
            default: break;
            }
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
        if (refusal)
            return std::unexpected(*refusal);
        if (m_found)
            return *m_found;
        return std::nullopt;
    }

private:
    struct Input {
        Source& source;
        QByteArray pending;
        qsizetype offset = 0;
        std::optional<Refusal> refusal;
    };

    // The callback libyaml reads through: 1 means success, with a length of 0 for the end of
    // input, and 0 means failure. What does not fit the parser's buffer stays in `pending` for the
    // next call.
    static int read(void* data, unsigned char* buffer, size_t size, size_t* length)
    {
        auto* input = static_cast<Input*>(data);
        if (input->offset >= input->pending.size()) {
            const std::expected<QByteArray, Refusal> piece = input->source.next();
            if (!piece) {
                input->refusal = piece.error();
                return 0;
            }
            input->pending = *piece;
            input->offset = 0;
        }
        const std::size_t count = std::min(size, std::size_t(input->pending.size() - input->offset));
        std::memcpy(buffer, input->pending.constData() + input->offset, count);
        input->offset += qsizetype(count);
        *length = count;
        return 1;
    }

    // A mapping or a sequence, with the key it is the value of.
    struct Level {
        bool mapping;
        QString key;
        bool expectingKey = true;
    };

    // The key of the value now coming, at the innermost level.
    QString pendingKey() const { return m_stack.empty() || !m_stack.back().mapping ? QString() : m_key; }

    void open(bool mapping)
    {
        // The key is saved with the new level because the keys inside it will overwrite m_key.
        // valueTaken() must come before the push: it marks the parent, which expects a key again
        // once this level closes.
        const QString key = pendingKey();
        valueTaken();
        m_stack.push_back(Level {mapping, key});
        // At depth 3 the levels are the component's mapping, the "Releases" sequence and one
        // release in it.
        if (m_stack.size() == 3 && mapping && m_stack[1].key == u"Releases")
            m_release = Release {};
    }

    void close()
    {
        // Runs before the pop, so the release is still the innermost level. The choice waits until
        // here because "version" may follow "description" in the mapping.
        if (m_stack.size() == 3 && m_stack[2].mapping && m_stack[1].key == u"Releases") {
            const bool first = !m_component.sawRelease;
            m_component.sawRelease = true;
            if (!m_component.notes && (m_wanted.version.isEmpty() ? first : versionMatches(m_release.version, m_wanted.version)))
                m_component.notes = notesOfMarkup(m_release.markup);
        }
        if (!m_stack.empty())
            m_stack.pop_back();
    }

    // The value of a mapping's key was read: the next scalar is a key again.
    void valueTaken()
    {
        if (!m_stack.empty() && m_stack.back().mapping)
            m_stack.back().expectingKey = true;
    }

    void scalar(const QString& text)
    {
        if (m_stack.empty())
            return;
        Level& level = m_stack.back();
        // Scalars in a mapping alternate between key and value; in a sequence each one is a value,
        // and pendingKey() is then empty.
        if (level.mapping && level.expectingKey) {
            m_key = text;
            level.expectingKey = false;
            return;
        }
        const QString key = pendingKey();
        valueTaken();
        // The stack size tells equal keys apart: 1 is the component itself, 3 a release, 4 its
        // description. For "description" with "C: <p>Fix</p>" the last branch stores the markup,
        // while other languages' keys fall through.
        if (m_stack.size() == 1 && key == u"ID")
            m_component.ids.push_back(text);
        else if (m_stack.size() == 1 && key == u"Package")
            m_component.packages.push_back(text);
        else if (m_stack.size() == 3 && m_stack[1].key == u"Releases" && key == u"version")
            m_release.version = text;
        else if (m_stack.size() == 4 && m_stack[1].key == u"Releases" && m_stack[3].key == u"description" && key == u"C")
            m_release.markup = text;
    }

    void endComponent()
    {
        // Empty notes do not end the search here, so a later document for the same component can
        // still supply some.
        if (m_component.notes && !m_component.notes->isEmpty() && matchesComponent(m_wanted, m_component.ids, m_component.packages))
            m_found = m_component.notes;
    }

    struct Release {
        QString version;
        QString markup;
    };
    struct Component {
        std::vector<QString> ids;
        std::vector<QString> packages;
        bool sawRelease = false;
        std::optional<QString> notes;
    };

    const Wanted& m_wanted;
    std::vector<Level> m_stack;
    // The latest key read. One is enough, as its value follows directly and open() copies it
    // before going deeper.
    QString m_key;
    Release m_release;
    Component m_component;
    std::optional<std::optional<QString>> m_found;
};

Format formatOf(const std::string& path)
{
    const std::string_view name(path);
    return name.ends_with(".yml") || name.ends_with(".yml.gz") ? Format::dep11 : Format::xml;
}

std::expected<std::optional<QString>, Refusal> scan(const Chunks& next, Format format, const Wanted& wanted,
                                                    const Settings& settings)
{
    Source source(next, settings);
    if (format == Format::dep11)
        return Dep11(wanted).run(source);
    return scanXml(source, wanted);
}

// Catalogue files of a folder, in name order. In apt's lists folder only its DEP-11 component
// files end so.
std::vector<std::string> cataloguesIn(const std::string& folder)
{
    std::vector<std::string> files;
    const QDir dir(QString::fromStdString(folder));
    const QStringList patterns {QStringLiteral("*.xml"), QStringLiteral("*.xml.gz"), QStringLiteral("*.yml"),
                                QStringLiteral("*.yml.gz")};
    // A folder that does not exist gives an empty list, so systems lacking some of the places need
    // no special case.
    for (const QString& name : dir.entryList(patterns, QDir::Files, QDir::Name))
        files.push_back(folder + '/' + QFile::encodeName(name).toStdString());
    return files;
}

std::optional<QString> firstNotes(const std::vector<std::string>& files, const Wanted& wanted, const Settings& settings)
{
    for (const std::string& file : files) {
        // Without this, a cancelled search would go on to open each remaining file and log it as
        // timed out.
        if (settings.token.isCancelled())
            return std::nullopt;
        const auto notes = readFile(file, wanted, settings);
        if (!notes) {
            qCWarning(lcNotes) << "Release notes not read from" << QString::fromStdString(file) << describe(notes.error());
            continue;
        }
        // Both no value and an empty text let the search go on: the XML scan returns an empty text
        // for a matching release that says nothing.
        if (*notes && !(*notes)->isEmpty())
            return *notes;
    }
    return std::nullopt;
}

std::string environmentOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // Only an absolute path is accepted; an unset, empty or relative value gives the fallback.
    return value && *value == '/' ? std::string(value) : fallback;
}

} // namespace

Settings Settings::system()
{
    Settings made;
    // Debian's DEP-11 files come with apt's lists; the other folders are where AppStream keeps
    // catalogues on distributions that ship them as packages.
    made.catalogueFolders = {"/var/lib/apt/lists",       "/usr/share/swcatalog/xml", "/usr/share/swcatalog/yaml",
                             "/var/lib/swcatalog/xml",   "/var/lib/swcatalog/yaml",  "/var/cache/swcatalog/xml",
                             "/usr/share/app-info/xmls", "/var/lib/app-info/xmls",   "/var/cache/app-info/xmls"};
    // Each value supplies the next one's default: HOME=/home/u alone leads to
    // /home/u/.local/share/flatpak. If all three variables are unusable, the user's installation
    // is left out instead of becoming a path at the root.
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
    case Refusal::declarations: return QStringLiteral("it declares a document type (entities) or repeats nodes by alias");
    case Refusal::malformed: return QStringLiteral("it is not well-formed");
    case Refusal::timedOut: return QStringLiteral("reading it took too long");
    case Refusal::unreadable: return QStringLiteral("it could not be read");
    }
    return {};
}

std::expected<std::optional<QString>, Refusal> read(const QByteArray& document, const Wanted& wanted,
                                                    const Settings& settings, Format format)
{
    qsizetype at = 0;
    const Chunks next = [&]() -> std::expected<QByteArray, int> {
        // mid() past the end gives an empty array, which is the end signal Source expects. A
        // document of 100,000 bytes comes as 65,536, then 34,464, then nothing.
        const QByteArray chunk = document.mid(at, qsizetype(kChunk));
        at += chunk.size();
        return chunk;
    };
    return scan(next, format, wanted, settings);
}

std::expected<std::optional<QString>, Refusal> readFile(const std::string& path, const Wanted& wanted,
                                                        const Settings& settings)
{
    auto opened = SmallFile::open(path, settings.limit, SmallFile::Links::follow);
    if (!opened)
        return std::unexpected(opened.error().reason == SmallFile::Failure::Reason::tooLarge ? Refusal::tooLarge
                                                                                             : Refusal::unreadable);
    // The lambda holds only the number; `opened` owns the descriptor and must stay in scope until
    // scan() returns.
    const int fd = opened->fd.get();
    const Chunks next = [fd]() -> std::expected<QByteArray, int> {
        return SmallFile::readSome(fd, std::int64_t(kChunk), std::int64_t(kChunk));
    };
    return scan(next, formatOf(path), wanted, settings);
}

std::optional<QString> find(const Wanted& wanted, const std::optional<QString>& flatpakRemote, const Settings& settings)
{
    std::vector<std::string> files;
    if (flatpakRemote) {
        const std::string remote = QFile::encodeName(*flatpakRemote).toStdString();
        // The remote becomes a single folder name in the path below. A slash, a leading dot (".."
        // included) or an empty name would lead to another folder, so the search ends without a
        // result.
        if (remote.empty() || remote.front() == '.' || remote.find('/') != std::string::npos)
            return std::nullopt;
        for (const std::string& installation : settings.flatpakInstallations) {
            // Gives for example /var/lib/flatpak/appstream/flathub/x86_64/active/appstream.xml.gz.
            // The compressed file is listed before the plain one, and only existing files are
            // added, which spares firstNotes() a warning for each absent one.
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
