#include "AppUpdates/Versions.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(Versions, CleaningDropsControlsTrimsSpacesAndKeeps32Characters)
{
    const QString forty = QStringLiteral("1234567890123456789012345678901234567890");
    const struct {
        QString text;
        std::optional<QString> clean;
    } cases[] = {
        {QStringLiteral("  2.4.1 \n"), QStringLiteral("2.4.1")},
        {QStringLiteral("\t2.4.1\t"), QStringLiteral("2.4.1")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("\x01\x02\n"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString::fromUtf8("1.\0" "2", 4), QStringLiteral("1.2")},
        // A right-to-left override would make the version read backwards.
        {QString::fromUtf8("1.\u202E0.2"), QStringLiteral("1.0.2")},
        {QString::fromUtf8("\u00A02.0 beta\u00A0"), QStringLiteral("2.0 beta")},
        {forty, forty.left(32)},
        // Characters, not UTF-16 units: 31 letters and an accented one made of two code points.
        {QString(31, u'a') + QString::fromUtf8("e\u0301") + QStringLiteral("zz"), QString(31, u'a') + QString::fromUtf8("e\u0301")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Versions::clean(c.text), c.clean) << c.text.toStdString();
}

} // namespace
} // namespace vf
