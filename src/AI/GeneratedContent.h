#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// A model's guided answer, or a part of it, read field by field. Placeholder words ("none",
// "null", "n/a", "nil", "-") count as no answer for the meaningful readers.
class GeneratedContent {
public:
    GeneratedContent() = default;
    explicit GeneratedContent(QJsonValue value) : m_value(std::move(value)) {}

    const QJsonValue& value() const noexcept { return m_value; }
    bool isStructure() const noexcept { return m_value.isObject(); }

    // The property of a structure; none for a missing name or content of another kind.
    std::optional<GeneratedContent> operator[](const QString& name) const;
    std::optional<QString> string() const;
    std::optional<QString> meaningfulString() const;
    std::optional<double> number() const;
    // number() rounded half away from zero; none when not finite or beyond 64 bits.
    std::optional<std::int64_t> integer() const;
    std::vector<GeneratedContent> array() const;
    QStringList strings() const;

    static bool isPlaceholder(const QString& trimmed);

    friend bool operator==(const GeneratedContent&, const GeneratedContent&) = default;

private:
    QJsonValue m_value;
};

} // namespace vf
