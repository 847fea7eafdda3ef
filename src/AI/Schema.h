#pragma once

#include "Platform/Error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vf {

// One part of what a model may answer, as a JSON-Schema value.
struct DynamicGenerationSchema {
    QJsonObject json;
    friend bool operator==(const DynamicGenerationSchema&, const DynamicGenerationSchema&) = default;
};

// A checked schema ready to constrain an answer: the root and the named schemas it refers to
// (under "$defs").
struct GenerationSchema {
    QJsonObject json;
    friend bool operator==(const GenerationSchema&, const GenerationSchema&) = default;
};

// A schema the builders refuse; the text names what is wrong.
class SchemaError final : public Error {
public:
    explicit SchemaError(QString reason) : reason(std::move(reason)) {}
    QString reason;
    QString message() const override { return reason; }
};

// Builders of guided-generation schemas.
namespace Schema {

struct Field {
    QString name;
    std::optional<QString> description;
    DynamicGenerationSchema schema;
    bool optional = false;
};

DynamicGenerationSchema string();
// With a range, the value must lie inside it (inclusive).
DynamicGenerationSchema integer(std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt);
// A named value that must be one of the strings.
DynamicGenerationSchema choice(const QString& name, const QStringList& values);
DynamicGenerationSchema array(const DynamicGenerationSchema& element, std::optional<int> min = std::nullopt,
                              std::optional<int> max = std::nullopt);
Field field(const QString& name, const std::optional<QString>& description, const DynamicGenerationSchema& schema,
            bool optional = false);
// A named object whose properties are the fields in their order ("x-order" keeps it: JSON
// objects do not).
DynamicGenerationSchema object(const QString& name, const std::optional<QString>& description,
                               const std::vector<Field>& fields);
// Throws SchemaError when the root or a further schema is malformed or two share a name.
GenerationSchema root(const DynamicGenerationSchema& root, const std::vector<DynamicGenerationSchema>& further = {});

} // namespace Schema

} // namespace vf
