#include "Records/SavedNavigation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vf {
namespace {

QJsonValue parsed(const char* json)
{
    // Wrapped so that scalars and null parse too.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    EXPECT_TRUE(document.isArray()) << json;
    return document.array().at(0);
}

SavedDestination folder(const QString& path)
{
    return SavedDestination {QStringLiteral("folder"), path, std::nullopt, std::nullopt};
}

TEST(SavedDestination, ReadsMemberByMember)
{
    const struct {
        const char* json;
        SavedDestination expected;
    } cases[] = {
        {R"({"kind":"recents"})", {"recents", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"kind":"search","query":"notes","path":"/a","server":"s1","later":[1]})", {"search", "/a", "s1", "notes"}},
        // A mistyped member leaves its field absent and makes the whole destination restore to nothing.
        {R"({"kind":"folder","path":5})", {"", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"kind":"folder","path":"/p","server":["x"]})", {"", "/p", std::nullopt, std::nullopt}},
        {R"({"kind":"search","query":{},"path":"/p"})", {"", "/p", std::nullopt, std::nullopt}},
        {R"({"kind":7,"path":"/p"})", {"", "/p", std::nullopt, std::nullopt}},
        // Null and missing are the same: nothing given.
        {R"({"kind":null,"path":"/p"})", {"", "/p", std::nullopt, std::nullopt}},
        {R"({"path":"/p"})", {"", "/p", std::nullopt, std::nullopt}},
        {R"({"kind":"folder","path":null})", {"folder", std::nullopt, std::nullopt, std::nullopt}},
        {"null", {}},
        {R"("folder")", {}},
        {"[]", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedDestination::fromJson(parsed(c.json)), c.expected) << c.json;
}

TEST(SavedDestination, WritesOnlyPresentMembers)
{
    const SavedDestination recents {"recents", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(recents.toJson(), (QJsonObject {{"kind", "recents"}}));
    const SavedDestination search {"search", "/a", "s1", "notes"};
    EXPECT_EQ(search.toJson(), (QJsonObject {{"kind", "search"}, {"path", "/a"}, {"server", "s1"}, {"query", "notes"}}));
    for (const SavedDestination& destination : {recents, search, SavedDestination {}, folder("/ä/b")})
        EXPECT_EQ(SavedDestination::fromJson(destination.toJson()), destination);
}

TEST(SavedDestination, ValidPaths)
{
    const QString longest = QLatin1Char('/') + QString(4095, QLatin1Char('a'));
    // Two bytes per "é": "/" and 2,048 of them make 4,097 bytes in 2,049 characters.
    const QString wide = QLatin1Char('/') + QString(2048, QChar(0x00E9));
    const struct {
        QString path;
        bool valid;
    } cases[] = {
        {"/", true},
        {"/home/ann/Documents", true},
        {longest, true},
        {longest + QLatin1Char('a'), false},
        {wide, false},
        {wide.chopped(1), true},
        {"", false},
        {"home/ann", false},
        {"~/Documents", false},
        {QStringLiteral("/a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedDestination::validPath(c.path), c.valid) << c.path.left(40).toStdString() << " of " << c.path.size();
}

TEST(SavedNavigation, KeepsTheNearestHundredOfALongList)
{
    QJsonArray back;
    for (int i = 0; i < 150; ++i)
        back.append(folder(QStringLiteral("/f%1").arg(i)).toJson());
    const SavedNavigation read = SavedNavigation::fromJson(QJsonObject {{"back", back}, {"forward", "x"}});
    ASSERT_EQ(read.back.size(), SavedNavigation::limit);
    for (std::size_t i = 0; i < read.back.size(); ++i)
        EXPECT_EQ(read.back[i], folder(QStringLiteral("/f%1").arg(50 + i)));
    EXPECT_TRUE(read.forward.empty());
    EXPECT_FALSE(read.current);
}

TEST(SavedNavigation, ReadsTolerantly)
{
    const struct {
        const char* json;
        SavedNavigation expected;
    } cases[] = {
        {"{}", {}},
        {"null", {}},
        {"[1]", {}},
        {R"({"current":null})", {SavedDestination {}, {}, {}}},
        {R"({"current":5,"back":{}})", {SavedDestination {}, {}, {}}},
        {R"({"current":{"kind":"folder","path":"/c"},"back":[{"kind":"folder","path":"/b"},3],"forward":[{"kind":"recents"}]})",
         {folder("/c"), {folder("/b"), SavedDestination {}}, {SavedDestination {"recents", {}, {}, {}}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedNavigation::fromJson(parsed(c.json)), c.expected) << c.json;
}

TEST(SavedNavigation, WritesBothListsAlways)
{
    EXPECT_EQ(SavedNavigation {}.toJson(), (QJsonObject {{"back", QJsonArray()}, {"forward", QJsonArray()}}));
    const SavedNavigation full {folder("/c"), {folder("/a"), folder("/b")}, {folder("/e"), folder("/d")}};
    const QJsonObject written = full.toJson();
    EXPECT_EQ(written.value("current"), QJsonValue(folder("/c").toJson()));
    EXPECT_EQ(SavedNavigation::fromJson(written), full);
}

} // namespace
} // namespace vf
