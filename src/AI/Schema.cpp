/*
 * Builds JSON-Schema values that describe what a model may answer, and checks them before use. The
 * small builders each return one part, and object combines named parts into a larger one. They
 * accept bad input without complaint; only root runs check, which walks down through array items
 * and object properties and throws SchemaError at the first fault. A schema is therefore checked
 * once it has passed through root, which also attaches the further schemas under "$defs".
 */
#include "AI/Schema.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>

namespace vf::Schema {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AIModel", text);
}

// Refuses what no model could follow: empty names and choices, bounds that exclude every value,
// repeated property names.
void check(const QJsonObject& schema)
{
    const QString type = schema.value("type").toString();
    // A reference carries no type of its own, so it has to leave before the chain below, whose
    // last branch refuses a schema without a known type.
    if (schema.contains("$ref"))
        return;
    if (type == u"string") {
        if (schema.contains("enum") && schema.value("enum").toArray().isEmpty())
            throw SchemaError(tr("A choice needs at least one value."));
    } else if (type == u"integer") {
        // Both bounds are inclusive, so equal ones pass: 5 to 5 still admits one value. A range
        // with a single bound is not tested.
        if (schema.contains("minimum") && schema.contains("maximum")
            && schema.value("minimum").toInteger() > schema.value("maximum").toInteger())
            throw SchemaError(tr("An integer range is empty."));
    } else if (type == u"array") {
        // A missing minItems counts as 0, so a maxItems of 0 passes and allows only the empty
        // array, while -1 is refused.
        if (schema.value("minItems").toInt(0) < 0
            || (schema.contains("maxItems") && schema.value("maxItems").toInt() < schema.value("minItems").toInt(0)))
            throw SchemaError(tr("An array’s bounds exclude every length."));
        check(schema.value("items").toObject());
    } else if (type == u"object") {
        if (schema.value("title").toString().isEmpty())
            throw SchemaError(tr("An object needs a name."));
        const QJsonArray order = schema.value("x-order").toArray();
        const QJsonObject properties = schema.value("properties").toObject();
        // object appends a name to "x-order" for every field, but a repeated name overwrites its
        // entry in "properties". Fields a, b, a give three names against two properties, and that
        // difference reveals the repeat.
        if (order.size() != properties.size())
            throw SchemaError(tr("Two properties share a name."));
        for (const QJsonValue& property : properties)
            check(property.toObject());
    } else {
        throw SchemaError(tr("A schema has no known type."));
    }
}

} // namespace

DynamicGenerationSchema string()
{
    return {QJsonObject{{"type", "string"}}};
}

DynamicGenerationSchema integer(std::optional<std::pair<std::int64_t, std::int64_t>> range)
{
    QJsonObject json{{"type", "integer"}};
    if (range) {
        // The cast selects QJsonValue's 64-bit integer constructor; where std::int64_t is long,
        // the conversion would otherwise be ambiguous.
        json.insert("minimum", qint64(range->first));
        json.insert("maximum", qint64(range->second));
    }
    return {json};
}

DynamicGenerationSchema choice(const QString& name, const QStringList& values)
{
    return {QJsonObject{{"title", name}, {"type", "string"}, {"enum", QJsonArray::fromStringList(values)}}};
}

// The bounds are stored as given; a minimum above the maximum is refused only when the finished
// schema reaches root.
DynamicGenerationSchema array(const DynamicGenerationSchema& element, std::optional<int> min, std::optional<int> max)
{
    QJsonObject json{{"type", "array"}, {"items", element.json}};
    if (min)
        json.insert("minItems", *min);
    if (max)
        json.insert("maxItems", *max);
    return {json};
}

Field field(const QString& name, const std::optional<QString>& description, const DynamicGenerationSchema& schema,
            bool optional)
{
    return Field{name, description, schema, optional};
}

DynamicGenerationSchema object(const QString& name, const std::optional<QString>& description,
                               const std::vector<Field>& fields)
{
    QJsonObject properties;
    QJsonArray order;
    QJsonArray required;
    for (const Field& field : fields) {
        // The description goes into a copy, so one schema can serve several fields with different
        // descriptions. It replaces a description the schema already had.
        QJsonObject property = field.schema.json;
        if (field.description)
            property.insert("description", *field.description);
        properties.insert(field.name, property);
        order.append(field.name);
        if (!field.optional)
            required.append(field.name);
    }
    QJsonObject json{{"title", name}, {"type", "object"}, {"properties", properties}, {"x-order", order},
                     {"required", required}};
    if (description)
        json.insert("description", *description);
    return {json};
}

GenerationSchema root(const DynamicGenerationSchema& root, const std::vector<DynamicGenerationSchema>& further)
{
    check(root.json);
    QJsonObject definitions;
    for (const DynamicGenerationSchema& schema : further) {
        check(schema.json);
        const QString name = schema.json.value("title").toString();
        // The name becomes the key under "$defs", so it has to be present and unique. A plain
        // string, integer or array has no title and is refused here; a choice or object brings
        // one.
        if (name.isEmpty() || definitions.contains(name))
            throw SchemaError(tr("Each further schema needs a name of its own."));
        definitions.insert(name, schema.json);
    }
    QJsonObject json = root.json;
    if (!definitions.isEmpty())
        json.insert("$defs", definitions);
    return {json};
}

} // namespace vf::Schema
