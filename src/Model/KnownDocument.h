#pragma once

#include <QHash>
#include <QMimeType>
#include <QString>

#include <functional>
#include <optional>

// Document kinds the system has no type for, which the program names and draws itself.
namespace vf::KnownDocument {

struct Kind {
    QString name;     // the kind text
    QString symbol;   // the symbol its icon is drawn from

    friend bool operator==(const Kind&, const Kind&) = default;
};

// Keyed by lower-case extension; built once, in the language in force then.
const QHash<QString, Kind>& kinds();

// True for a content type the system does not know: the generic type a name falls back to.
bool isDynamic(const QMimeType& type);

// The kind for a known extension (any case) whose content type is present and dynamic; none
// otherwise. The type is asked for only when the extension is known.
std::optional<Kind> kind(const QString& extension, const std::function<std::optional<QMimeType>()>& type);

} // namespace vf::KnownDocument
