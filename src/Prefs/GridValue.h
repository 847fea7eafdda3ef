#pragma once

#include <QString>

#include <variant>

namespace vf {

// One cell of a table preview: text, binary content known only by its size, or SQL NULL.
class GridValue {
public:
    enum class Case { text, blob, null };

    static GridValue text(QString value) { return GridValue(Storage(std::in_place_index<0>, std::move(value))); }
    static GridValue blob(qint64 bytes) { return GridValue(Storage(std::in_place_index<1>, bytes)); }
    static GridValue null() { return GridValue(Storage(std::in_place_index<2>)); }

    Case kind() const noexcept { return static_cast<Case>(m_value.index()); }
    // The text of a text cell; empty for the others.
    QString textValue() const { return kind() == Case::text ? std::get<0>(m_value) : QString(); }
    // The byte count of a blob cell; 0 for the others.
    qint64 bytes() const noexcept { return kind() == Case::blob ? std::get<1>(m_value) : 0; }

    friend bool operator==(const GridValue&, const GridValue&) = default;

private:
    using Storage = std::variant<QString, qint64, std::monostate>;
    explicit GridValue(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

} // namespace vf
