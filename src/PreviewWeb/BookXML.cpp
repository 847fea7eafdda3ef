/*
 * Parses a small XML document into a tree of shared elements under fixed limits. The bytes are
 * first checked for size and start tags, then decoded as UTF-8, searched for entity declarations
 * and stripped of one DOCTYPE, and only then given to the stream reader. A builder used for one
 * parse turns the reader's events into the tree, tracking the open elements and the namespace
 * prefixes in scope. A refusal throws, so no partial tree is returned.
 */
#include "PreviewWeb/BookXML.h"

#include "NativeReaders/XMLStartTags.h"
#include "Previews/PreviewError.h"
#include "Support/UTF8Length.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <vector>

namespace vf {

namespace {

constexpr QStringView doctypeKeyword = u"<!DOCTYPE";

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

} // namespace

// The parse state: builds the tree from the reader's events and stops at the first limit crossed.
class BookXML::Builder {
public:
    BookXML::ElementPtr run(QXmlStreamReader& reader);

private:
    bool start(const QXmlStreamReader& reader);
    bool mapPrefixes(const QXmlStreamNamespaceDeclarations& declarations);
    BookXML::NamespacedAttributes expanded(const QXmlStreamAttributes& attributes) const;
    void end();
    bool characters(QStringView text);

    // The open elements, outermost first; the last one receives new children and text. Between
    // events it is as long as m_declared, since start() adds to both and end() takes from both.
    std::vector<std::shared_ptr<BookXML::Element>> m_stack;
    // The prefixes each open element declared, popped when it closes.
    std::vector<QStringList> m_declared;
    // Keeps the tree alive once the last element has closed and the stack is empty.
    std::shared_ptr<BookXML::Element> m_root;
    // Elements started in the whole document; closing one does not lower it.
    int m_count = 0;
    std::int64_t m_textBytes = 0;
    // For each prefix in scope, its URIs from the outermost binding to the innermost, so the last
    // one applies.
    QHash<QString, QStringList> m_prefixes;
};

BookXML::ElementPtr BookXML::Builder::run(QXmlStreamReader& reader)
{
    while (!reader.atEnd()) {
        bool ok = true;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: ok = start(reader); break;
        case QXmlStreamReader::EndElement: end(); break;
        case QXmlStreamReader::Characters: ok = characters(reader.text()); break;
        // Whatever defines or expands entities has no place in these documents.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: ok = false; break;
        default: break;
        }
        if (!ok)
            refuse();
    }
    // Malformed input ends the loop through atEnd() without setting ok to false, so the reader's
    // error has to be checked here.
    if (reader.hasError() || !m_stack.empty() || !m_root)
        refuse();
    return m_root;
}

bool BookXML::Builder::start(const QXmlStreamReader& reader)
{
    // Declarations come before the element, as they are in scope for its own attributes.
    if (!mapPrefixes(reader.namespaceDeclarations()))
        return false;
    const QXmlStreamAttributes attributes = reader.attributes();
    // The stack does not hold the new element yet: with 63 open it becomes the 64th level and
    // passes, with 64 open it is refused.
    if (m_stack.size() >= BookXML::depthLimit || m_count >= BookXML::elementLimit
        || attributes.size() > BookXML::attributeLimit)
        return false;
    ++m_count;
    QHash<QString, QString> plain;
    plain.reserve(attributes.size());
    for (const QXmlStreamAttribute& attribute : attributes)
        plain.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    auto element = std::make_shared<BookXML::Element>(reader.name().toString(), std::move(plain),
                                                      expanded(attributes));
    if (m_stack.empty())
        m_root = element;
    else
        m_stack.back()->m_children.append(element);
    m_stack.push_back(std::move(element));
    return true;
}

bool BookXML::Builder::mapPrefixes(const QXmlStreamNamespaceDeclarations& declarations)
{
    QStringList declared;
    for (const QXmlStreamNamespaceDeclaration& declaration : declarations) {
        const QString prefix = declaration.prefix().toString();
        const QString uri = declaration.namespaceUri().toString();
        const auto found = m_prefixes.constFind(prefix);
        // Only a prefix not yet in scope counts toward prefixLimit. With 128 in scope a 129th is
        // refused, while rebinding a known one passes until it has 64 bindings. Returning midway
        // needs no undo, as run() then throws and the builder is dropped.
        if ((found == m_prefixes.cend() && m_prefixes.size() >= BookXML::prefixLimit)
            || (found != m_prefixes.cend() && found->size() >= BookXML::prefixNestingLimit)
            || utf8Length(prefix) > BookXML::prefixLengthLimit
            || utf8Length(uri) > BookXML::namespaceLengthLimit)
            return false;
        m_prefixes[prefix].append(uri);
        declared.append(prefix);
    }
    m_declared.push_back(std::move(declared));
    return true;
}

BookXML::NamespacedAttributes BookXML::Builder::expanded(const QXmlStreamAttributes& attributes) const
{
    BookXML::NamespacedAttributes namespaced;
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringList parts =
            attribute.qualifiedName().toString().split(u':', Qt::SkipEmptyParts);
        // An unprefixed name such as "id" gives one part and stays in the plain map only;
        // "epub:type" gives two and is filed under its URI as "type".
        if (parts.size() != 2)
            continue;
        const auto uris = m_prefixes.constFind(parts[0]);
        if (uris == m_prefixes.cend() || uris->isEmpty())
            continue;
        namespaced[uris->last()].insert(parts[1], attribute.value().toString());
    }
    return namespaced;
}

void BookXML::Builder::end()
{
    const std::shared_ptr<BookXML::Element> closed = std::move(m_stack.back());
    m_stack.pop_back();
    // The text is passed up only now that it is complete, which keeps document order: for
    // "a<b>x</b>c" the parent holds "a", then "ax", then "axc".
    if (!m_stack.empty())
        m_stack.back()->m_text += closed->m_text;
    for (const QString& prefix : m_declared.back()) {
        QStringList& uris = m_prefixes[prefix];
        uris.removeLast();
        // An emptied entry must go, or prefixes out of scope would still count toward prefixLimit.
        if (uris.isEmpty())
            m_prefixes.remove(prefix);
    }
    m_declared.pop_back();
}

bool BookXML::Builder::characters(QStringView text)
{
    // Counts each piece of text once; the copies end() makes for the ancestors are not added.
    m_textBytes += utf8Length(text);
    if (m_textBytes > BookXML::textLimit)
        return false;
    if (!m_stack.empty())
        m_stack.back()->m_text += text;
    return true;
}

BookXML::Element::Element(QString name, QHash<QString, QString> attributes, NamespacedAttributes namespaced)
    : m_name(std::move(name))
    , m_attributes(std::move(attributes))
    , m_namespaced(std::move(namespaced))
{
}

std::optional<QString> BookXML::Element::attribute(const QString& name) const
{
    const auto found = m_attributes.constFind(name);
    if (found == m_attributes.cend())
        return std::nullopt;
    return *found;
}

BookXML::ElementPtr BookXML::Element::firstChild(QStringView name) const
{
    for (const ElementPtr& child : m_children)
        if (child->name() == name)
            return child;
    return nullptr;
}

std::optional<QString> BookXML::Element::attribute(const QString& name, const QString& namespaceURI) const
{
    const auto names = m_namespaced.constFind(namespaceURI);
    if (names == m_namespaced.cend())
        return std::nullopt;
    const auto value = names->constFind(name);
    if (value == names->cend())
        return std::nullopt;
    return *value;
}

QList<BookXML::ElementPtr> BookXML::Element::descendants(QStringView name) const
{
    QList<ElementPtr> found;
    // Each child is added ahead of its own descendants, which gives pre-order. In a parsed tree
    // the recursion goes no deeper than depthLimit.
    for (const ElementPtr& child : m_children) {
        if (child->m_name == name)
            found.append(child);
        found.append(child->descendants(name));
    }
    return found;
}

BookXML::ElementPtr BookXML::parse(const QByteArray& data, const CancelToken& token)
{
    token.throwIfCancelled();
    if (data.size() > inputLimit
        || !XMLStartTags::within(std::string_view(data.constData(), std::size_t(data.size())), {attributeLimit}))
        refuse();
    // Stateless makes a UTF-8 sequence cut off at the end of the data an error instead of leaving
    // it pending for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        refuse();
    // Searches the whole text before the DOCTYPE is cut out, so the words are refused inside a
    // comment or character data too.
    if (text.contains(u"<!ENTITY", Qt::CaseInsensitive))
        refuse();
    text = withoutDocumentType(text);
    // Fed the decoded text, the reader cannot be talked into another encoding by the declaration.
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    return Builder().run(reader);
}

QString BookXML::withoutDocumentType(const QString& text)
{
    const qsizetype start = text.indexOf(doctypeKeyword, 0, Qt::CaseInsensitive);
    if (start < 0)
        return text;
    std::int64_t bytes = 0;
    QChar quote;
    for (qsizetype i = start + doctypeKeyword.size(); i < text.size(); ++i) {
        const QChar c = text[i];
        // For "<!DOCTYPE html>" the count reaches 6: the space, four letters and the closing
        // bracket.
        bytes += utf8Length(QStringView(&c, 1));
        if (bytes > documentTypeLimit)
            refuse();
        // Within quotes only the same quote character has a meaning, so a ">" or "[" in an
        // identifier neither ends the declaration nor refuses it.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            refuse();
        } else if (c == u'>') {
            // The joined text is searched, which finds a second declaration further on as well as
            // a keyword formed where the two sides meet.
            QString rest = text.left(start) + text.mid(i + 1);
            if (rest.contains(doctypeKeyword, Qt::CaseInsensitive))
                refuse();
            return rest;
        }
    }
    refuse();
}

} // namespace vf
