/*
 * Turns a tag's colour number into a colour and a label, and builds the standard tag list. Numbers
 * 1 to 7 are colours, and the same number indexes the label lists, whose entry 0 stands for no
 * colour.
 */
#include "Tags/FinderTag.h"

#include <QCoreApplication>

#include <array>

namespace vf {

std::optional<QColor> FinderTag::displayColor() const
{
    // The system colours of the desktop palette in their light appearance.
    switch (color) {
    case 1: return QColor(0x8E, 0x8E, 0x93);
    case 2: return QColor(0x34, 0xC7, 0x59);
    case 3: return QColor(0xAF, 0x52, 0xDE);
    case 4: return QColor(0x00, 0x7A, 0xFF);
    case 5: return QColor(0xFF, 0xCC, 0x00);
    case 6: return QColor(0xFF, 0x3B, 0x30);
    case 7: return QColor(0xFF, 0x95, 0x00);
    default: return std::nullopt;
    }
}

// Translates a name only if it is the English name of the tag's own colour, in any case: "red"
// with colour 6 is translated, "Red" with colour 2 stays as written. The range check comes first,
// as it guards the array index.
QString FinderTag::shownName() const
{
    static constexpr std::array<const char*, 8> english {"", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
    if (color < 1 || color > 7 || name.compare(QLatin1String(english[std::size_t(color)]), Qt::CaseInsensitive) != 0)
        return name;
    return QCoreApplication::translate("FinderTag", english[std::size_t(color)], "Finder tag color name");
}

QStringList FinderTag::systemLabels()
{
    return {
        QCoreApplication::translate("FinderTag", "None"),   QCoreApplication::translate("FinderTag", "Gray"),
        QCoreApplication::translate("FinderTag", "Green"),  QCoreApplication::translate("FinderTag", "Purple"),
        QCoreApplication::translate("FinderTag", "Blue"),   QCoreApplication::translate("FinderTag", "Yellow"),
        QCoreApplication::translate("FinderTag", "Red"),    QCoreApplication::translate("FinderTag", "Orange"),
    };
}

// Expects labels indexed by colour number, as systemLabels() returns them, and yields Red, Orange,
// Yellow, Green, Blue, Purple, Gray. Colours beyond a short list are skipped: three labels give
// only tags 2 and 1.
std::vector<FinderTag> FinderTag::standard(const QStringList& labels)
{
    static constexpr std::array<int, 7> order {6, 7, 5, 2, 4, 3, 1};
    std::vector<FinderTag> tags;
    for (const int n : order) {
        if (n < labels.size())
            tags.push_back(FinderTag {labels[n], n});
    }
    return tags;
}

} // namespace vf
