#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

namespace vf {

// A guarded reader for the small XML documents of books and workbooks, which come from untrusted
// archives: entity declarations are refused, one DOCTYPE is cut out before parsing, nothing
// external is ever fetched, and size, elements, depth, attributes, text and prefix bookkeeping are
// bounded as the parse goes. Every refusal is PreviewError::unsupported, so callers treat every
// unreadable document alike. The tree is built once and only read afterwards, from any thread.
class BookXML {
    class Builder;

public:
    class Element;
    using ElementPtr = std::shared_ptr<const Element>;
    // Namespace URI, then local name, to value.
    using NamespacedAttributes = QHash<QString, QHash<QString, QString>>;

    static constexpr std::int64_t inputLimit = 524'288;
    // UTF-8 bytes after "<!DOCTYPE", the closing ">" included.
    static constexpr int documentTypeLimit = 4'096;
    static constexpr int depthLimit = 64;
    static constexpr int elementLimit = 20'000;
    static constexpr int attributeLimit = 32;
    static constexpr std::int64_t textLimit = 524'288;
    static constexpr int prefixLimit = 128;
    static constexpr int prefixNestingLimit = 64;
    static constexpr int prefixLengthLimit = 256;
    static constexpr int namespaceLengthLimit = 4'096;

    class Element {
    public:
        Element(QString name, QHash<QString, QString> attributes, NamespacedAttributes namespaced);

        // Local name; elements are always matched by it.
        const QString& name() const noexcept { return m_name; }
        // Unprefixed attributes by name, prefixed ones by qualified name ("epub:type").
        const QHash<QString, QString>& attributes() const noexcept { return m_attributes; }
        const NamespacedAttributes& namespacedAttributes() const noexcept { return m_namespaced; }
        // All character data inside, descendants' included, in document order.
        const QString& text() const noexcept { return m_text; }
        const QString& allText() const noexcept { return m_text; }
        const QList<ElementPtr>& children() const noexcept { return m_children; }

        // The value of an unprefixed attribute.
        std::optional<QString> attribute(const QString& name) const;
        // The value of a prefixed attribute whatever prefix the document chose.
        std::optional<QString> attribute(const QString& name, const QString& namespaceURI) const;
        // The first child element named `name`, or none.
        ElementPtr firstChild(QStringView name) const;
        // Every element below this one named `name`, in document pre-order; never this one.
        QList<ElementPtr> descendants(QStringView name) const;

    private:
        friend class BookXML::Builder;
        QString m_name;
        QHash<QString, QString> m_attributes;
        NamespacedAttributes m_namespaced;
        QString m_text;
        QList<ElementPtr> m_children;
    };

    // The root of `data`; blocking. Throws PreviewError::unsupported for every refusal, or
    // Cancelled when `token` is cancelled before the parse starts.
    static ElementPtr parse(const QByteArray& data, const CancelToken& token = {});

    // `text` without its one DOCTYPE declaration; throws PreviewError::unsupported for an
    // internal subset, a second declaration, or one too long or never closed.
    static QString withoutDocumentType(const QString& text);
};

} // namespace vf
