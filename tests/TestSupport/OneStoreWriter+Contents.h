#pragma once

// Writer-made tables of contents (.onetoc2): a root object listing its children, each with a name,
// a colour and an ordering key, any of them left out.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vf::test {

struct ContentsChild {
    // The name property's UTF-16 units (trailing zeros as written); none writes no name.
    std::optional<std::u16string> name;
    std::optional<std::uint32_t> color {};
    std::optional<std::uint32_t> key {};

    static ContentsChild named(const QString& name, std::optional<std::uint32_t> color = std::nullopt,
                               std::optional<std::uint32_t> key = std::nullopt)
    {
        return ContentsChild{name.toStdU16String(), color, key};
    }
};

struct ContentsShape {
    // Whether the root object has the children property at all.
    bool childrenProperty = true;
    // The root lists one more child, whose id the revision does not declare.
    bool undeclaredChild = false;
    // Zero bytes appended up to this size.
    std::optional<qsizetype> size {};
};

QByteArray contentsFile(const std::vector<ContentsChild>& children, const ContentsShape& shape = {});

} // namespace vf::test
