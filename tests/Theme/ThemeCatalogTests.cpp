/*
 * Checks which theme files the catalogue accepts, which error it gives for the others, and what
 * the program sees when a folder can't be loaded. Most cases start from a valid theme object,
 * change one thing and hand the bytes straight to ThemeCatalog::load, so a failure points at one
 * rule. The folder tests redirect the catalogue with setFolder instead and read the log through
 * Qt's process-wide message handler; destructors put both back. The tests of the shipped themes
 * rely on that folder being restored.
 */
#include "Platform/UserDefaults.h"
#include "Theme/ColorThemeOptions.h"
#include "Theme/ThemeCatalog.h"
#include "TestSupport/TempTree.h"
#include "ThemeFiles.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace vf;
using namespace vf::test;

namespace {

using Files = QList<ThemeCatalog::File>;

// The base is a valid derived theme with id x and order 1, so whatever the load refuses was
// brought in by `change`.
Files oneWith(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject theme = derivedTheme("x", 1);
    change(theme);
    return {fileOf(theme)};
}

// fileOf has only the theme to go by, so the file is named after the changed id. A refusal is then
// about the id itself, not about a mismatch with the file name.
Files withID(const QString& id)
{
    return oneWith([&](QJsonObject& t) { t["id"] = id; });
}

Files withName(const QString& name)
{
    return oneWith([&](QJsonObject& t) { t["name"] = name; });
}

// Needs a theme of stated colours, as a derived one has no light object. toObject returns a copy,
// so the changed object has to be put back into the theme.
Files withLightColor(const QString& key, const QString& value)
{
    QJsonObject theme = statedTheme("x", 1);
    QJsonObject light = theme["light"].toObject();
    light[key] = value;
    theme["light"] = light;
    return {fileOf(theme)};
}

// A file of exactly `size` bytes: spaces after the opening brace.
ThemeCatalog::File sized(const QString& name, qsizetype size)
{
    QByteArray data = QJsonDocument(derivedTheme("big", 1)).toJson(QJsonDocument::Compact);
    // `size` must not be below the length of the compact text, or nothing is inserted and the
    // total is wrong. JSON ignores the blanks, so the theme stays valid and the byte count alone
    // decides.
    data.insert(1, QByteArray(size - data.size(), ' '));
    return {name, data};
}

// Tells counting by visible characters from counting by code units: 40 of these are 80 units, and
// the table expects a name of 40 to load and one of 41 to be refused.
QString graphemes(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("e\u0301");  // one character, two code units
    return text;
}

// The message ends with the name of the file where the clash shows. For two colliding files that
// is the second, so the cases append b.json.
const QString unique = QStringLiteral("Theme filename, ID, name and order must be unique: ");
const QString invalid = QStringLiteral("Invalid theme identity, name or color values");
const QString fields = QStringLiteral("Unknown or missing theme fields");
const QString hex = QStringLiteral("Colors are written #RRGGBB in sRGB");

// `files` is a function so that a case's objects are built when its turn comes, under its own
// trace. `ids` matters only for a load that succeeds; refused cases leave it empty.
struct LoadCase {
    const char* what;
    std::function<Files()> files;
    QString error;        // empty: the load succeeds with `ids`
    QStringList ids;
};

// Several limits are tested from both sides: 16,384 bytes load and 16,385 don't, order 10000 loads
// and 10001 doesn't. The case of 129 files repeats one file, yet expects the message about the
// number of files, so the count has to be checked before uniqueness.
const LoadCase loadCases[] = {
    {"sorted by order", [] { return Files{fileOf(derivedTheme("graphite", 2)), fileOf(derivedTheme("blue", 1))}; },
     {}, {"blue", "graphite"}},
    {"file name not the id",
     [] {
         // The id slate is fine by itself. It is refused for differing from the file's base name,
         // graphite, with the same message a duplicate gets.
         QJsonObject theme = derivedTheme("slate", 1);
         return Files{{"graphite.json", QJsonDocument(theme).toJson()}};
     },
     unique + "graphite.json", {}},
    {"order repeated", [] { return Files{fileOf(derivedTheme("a", 3)), fileOf(derivedTheme("b", 3))}; },
     unique + "b.json", {}},
    {"name repeated",
     [] {
         // Ids, orders and file names differ, so only the name can collide. The text has to equal
         // the name that derivedTheme gives the id a.
         QJsonObject second = derivedTheme("b", 2);
         second["name"] = "Theme a";
         return Files{fileOf(derivedTheme("a", 1)), fileOf(second)};
     },
     unique + "b.json", {}},
    {"16,384 bytes", [] { return Files{sized("big.json", 16384)}; }, {}, {"big"}},
    {"16,385 bytes", [] { return Files{sized("big.json", 16385)}; }, "Theme file is larger than 16 KiB: big.json", {}},
    {"129 files", [] { return Files(129, fileOf(derivedTheme("a", 1))); }, "Too many theme files", {}},
    {"id a-b", [] { return withID("a-b"); }, {}, {"a-b"}},
    {"id a9", [] { return withID("a9"); }, {}, {"a9"}},
    {"id abc-2d", [] { return withID("abc-2d"); }, {}, {"abc-2d"}},
    {"id A", [] { return withID("A"); }, invalid, {}},
    {"id 9a", [] { return withID("9a"); }, invalid, {}},
    {"id a--b", [] { return withID("a--b"); }, invalid, {}},
    {"id a-", [] { return withID("a-"); }, invalid, {}},
    {"id -a", [] { return withID("-a"); }, invalid, {}},
    {"id with a line end", [] { return withID("a\n"); }, invalid, {}},
    {"id system", [] { return withID("system"); }, invalid, {}},
    {"id of 49 characters", [] { return withID(QString(49, 'a')); }, invalid, {}},
    {"name of 40 characters", [] { return withName(graphemes(40)); }, {}, {"x"}},
    {"name of 41 characters", [] { return withName(graphemes(41)); }, invalid, {}},
    {"name with a leading space", [] { return withName(" Blue"); }, invalid, {}},
    {"name with a trailing line end", [] { return withName("Blue\n"); }, invalid, {}},
    {"name with %", [] { return withName("Blue %@"); }, invalid, {}},
    {"name with a tab", [] { return withName("Bl\tue"); }, invalid, {}},
    {"order 10000", [] { return oneWith([](QJsonObject& t) { t["order"] = 10000; }); }, {}, {"x"}},
    {"order 10001", [] { return oneWith([](QJsonObject& t) { t["order"] = 10001; }); }, invalid, {}},
    {"order 0", [] { return oneWith([](QJsonObject& t) { t["order"] = 0; }); }, invalid, {}},
    {"seed below 0", [] { return oneWith([](QJsonObject& t) { t["seed"] = QJsonArray{-0.1, 0, 0}; }); }, invalid, {}},
    {"tint 0", [] { return oneWith([](QJsonObject& t) { t["tintStrength"] = 0; }); }, {}, {"x"}},
    {"seed of two", [] { return oneWith([](QJsonObject& t) { t["seed"] = QJsonArray{0.2, 0.3}; }); }, invalid, {}},
    {"seed above 1", [] { return oneWith([](QJsonObject& t) { t["seed"] = QJsonArray{0.2, 0.3, 1.01}; }); }, invalid, {}},
    {"tint 1.26", [] { return oneWith([](QJsonObject& t) { t["tintStrength"] = 1.26; }); }, invalid, {}},
    {"dark shift -0.12",
     [] { return oneWith([](QJsonObject& t) { t["lightnessShift"] = QJsonObject{{"light", 0.04}, {"dark", -0.12}}; }); },
     {}, {"x"}},
    {"light shift 0.05",
     [] { return oneWith([](QJsonObject& t) { t["lightnessShift"] = QJsonObject{{"light", 0.05}, {"dark", 0}}; }); },
     invalid, {}},
    {"only a light shift",
     [] { return oneWith([](QJsonObject& t) { t["lightnessShift"] = QJsonObject{{"light", 0}}; }); },
     "Expected light and dark lightness shifts", {}},
    {"an extra author", [] { return oneWith([](QJsonObject& t) { t["author"] = "Someone"; }); }, fields, {}},
    {"no comment", [] { return oneWith([](QJsonObject& t) { t.remove("comment"); }); }, fields, {}},
    {"both forms", [] { return oneWith([](QJsonObject& t) { t["light"] = QJsonObject(); }); }, fields, {}},
    {"version 2", [] { return oneWith([](QJsonObject& t) { t["version"] = 2; }); }, "Unsupported theme version", {}},
    {"stated colours", [] { return Files{fileOf(statedTheme("x", 1))}; }, {}, {"x"}},
    {"colour #abc", [] { return withLightColor("content", "#abc"); }, hex, {}},
    {"colour without #", [] { return withLightColor("content", "e8e8ee"); }, hex, {}},
    {"colour with alpha", [] { return withLightColor("content", "#e8e8eeff"); }, hex, {}},
    {"colour #0g0000", [] { return withLightColor("content", "#0g0000"); }, hex, {}},
    {"colour in either case", [] { return withLightColor("content", "#E8e8Ee"); }, {}, {"x"}},
    {"a surface of luminance 0.39", [] { return withLightColor("chrome", "#a8a8a8"); },
     "Stated colors must keep text readable in their appearance", {}},
    {"a colour missing",
     [] {
         // Only the light set loses a colour; a gap in one appearance is enough to refuse the
         // whole file.
         QJsonObject theme = statedTheme("x", 1);
         QJsonObject light = theme["light"].toObject();
         light.remove("accent");
         theme["light"] = light;
         return Files{fileOf(theme)};
     },
     "Expected every surface, selection and accent color", {}},
};

// A file that loads against expectation fails twice, by the note "loaded" and by its ids, and the
// loop goes on. An exception that isn't an Invalid leaves the loop, so the cases after it don't
// run.
TEST(ThemeCatalogLoad, AcceptsAndRefusesFilesAsTheFormatSays)
{
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.what);
        try {
            QStringList ids;
            for (const ColorTheme& theme : ThemeCatalog::load(c.files()))
                ids.append(theme.rawValue());
            EXPECT_TRUE(c.error.isEmpty()) << "loaded";
            EXPECT_EQ(ids, c.ids);
        } catch (const ThemeCatalog::Invalid& error) {
            EXPECT_EQ(error.description, c.error);
        }
    }
}

// Separates two kinds of refusal. An order of 1.5, a number as name or a string among the seed's
// numbers has the wrong type and gives DecodingError; an order of 0 has the right type but a bad
// value and gives Invalid in the table above.
TEST(ThemeCatalogLoad, AValueOfTheWrongTypeIsTheReadersError)
{
    for (const auto& change : std::initializer_list<std::function<void(QJsonObject&)>>{
             [](QJsonObject& t) { t["order"] = 1.5; },
             [](QJsonObject& t) { t["name"] = 3; },
             [](QJsonObject& t) { t["seed"] = QJsonArray{0.1, "0.2", 0.3}; },
         })
        EXPECT_THROW(ThemeCatalog::load(oneWith(change)), ThemeCatalog::DecodingError);
    // Text cut off after a comma is not JSON at all, and is reported by the same exception as a
    // wrong type.
    EXPECT_THROW(ThemeCatalog::load({{"x.json", "{\"version\": 1,"}}), ThemeCatalog::DecodingError);
}

TEST(ThemeCatalogLoad, AStatedThemeKeepsItsColoursAndNeutralShifts)
{
    const ColorTheme theme = ThemeCatalog::load({fileOf(statedTheme("x", 1))}).at(0);
    // Stops the test here if there are no stated colours, before the next line dereferences them.
    ASSERT_TRUE(theme.definition()->colors);
    // Hex digits become components by division by 255: 0xc8 is 200, and 200 / 255 is about 0.784.
    EXPECT_EQ(theme.statedColors(false)->selection, ThemeRGB(0xc8 / 255.0, 0xc8 / 255.0, 0xd8 / 255.0));
    EXPECT_EQ(theme.surface(ThemeSurfaceRole::content, true), QColor(0x20, 0x22, 0x26));
    EXPECT_EQ(theme.definition()->tintStrength, 1);
    EXPECT_EQ(theme.definition()->darkShift, 0);
}

// Collects the lines logged in "vellfiles.theme".
class ThemeLog {
public:
    // Empties the list before the handler goes in, so a test doesn't see lines collected by an
    // earlier one.
    ThemeLog()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&ThemeLog::handle);
    }
    ~ThemeLog() { qInstallMessageHandler(m_previous); }
    // Qt's handler is a plain function without a data pointer, so the lines live in a static
    // shared by all objects of this class. Creating a second one empties what the first has
    // collected.
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    // While an object lives, messages of other categories are dropped, not passed on to the
    // previous handler. The category pointer is tested first because strcmp must not get a null.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && std::strcmp(context.category, "vellfiles.theme") == 0)
            lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// Points the catalogue at a folder of the test's own, and back at the program's afterwards.
class InjectedThemeFolder : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the catalogue has left the temporary
    // folder while `tree` still exists.
    ~InjectedThemeFolder() override { ThemeCatalog::setFolder(QStringLiteral(":/Themes")); }
    TempTree tree;
    ThemeLog log;
};

// A folder that can't be loaded must not stop the program: a named theme turns into the system
// theme, and a lookup by id finds nothing. The queries before the log check all meet the same
// failure but leave one line together, so it is not reported again for each query.
TEST_F(InjectedThemeFolder, AnEmptyFolderLeavesOnlySystemAndLogsOnce)
{
    ThemeCatalog::setFolder(QString::fromStdString(tree.folder("Themes")));
    ASSERT_EQ(ColorTheme::allCases(), QList<ColorTheme>{ColorTheme::system()});
    EXPECT_EQ(ColorTheme::graphite(), ColorTheme::system());
    EXPECT_FALSE(ColorTheme::fromRawValue("graphite"));
    EXPECT_TRUE(ThemeCatalog::bundled().isEmpty());
    EXPECT_EQ(log.lines(), QStringList{"VellFiles could not load its color themes: Expected 1–128 theme files"});

    // Reading falls back to the system theme without rewriting the preference, so the user's
    // stored choice survives a failed load.
    UserDefaults defaults(QString::fromStdString(tree.path("prefs")));
    defaults.setString("colorTheme", "graphite");
    EXPECT_EQ(ColorThemeOptions::read(defaults).palette, ColorTheme::system());
    EXPECT_EQ(defaults.string("colorTheme"), QStringLiteral("graphite"));
}

TEST_F(InjectedThemeFolder, AFolderWithoutLowerCaseJSONFilesHoldsNoThemes)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> fill;
        QString error;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, "Missing bundled theme folder"},
        {"readme only", [this](const std::string& f) { tree.file(f + "/readme.txt", "Themes"); },
         "Expected 1–128 theme files"},
        {"upper-case extension",
         [this](const std::string& f) { tree.file(f + "/x.JSON", fileOf(derivedTheme("x", 1)).data.toStdString()); },
         "Expected 1–128 theme files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's text doubles as the folder's name, which keeps the cases apart inside one
        // tree.
        const std::string folder = tree.path(c.what);
        // The missing case is told by its expected error: its folder is never created, so the path
        // leads nowhere.
        if (c.error != "Missing bundled theme folder")
            tree.folder(c.what);
        c.fill(folder);
        ThemeCatalog::setFolder(QString::fromStdString(folder));
        try {
            // loadBundled throws, whereas bundled turns such a failure into an empty list and a
            // log line; only the first lets a test see the exact error.
            ThemeCatalog::loadBundled();
            ADD_FAILURE() << "loaded";
        } catch (const ThemeCatalog::Invalid& error) {
            EXPECT_EQ(error.description, c.error);
        }
    }
}

// Takes one folder through three states: a stray hidden file, a directory named like a theme, and
// at last a single good file. Each change is followed by setFolder with the same path, so that the
// catalogue doesn't answer from the state before.
TEST_F(InjectedThemeFolder, AFolderOfGoodFilesIsTheCatalogue)
{
    const std::string folder = tree.folder("Themes");
    tree.file("Themes/teal.json", fileOf(derivedTheme("teal", 5)).data.toStdString());
    tree.file("Themes/.hidden.json", fileOf(derivedTheme("hidden", 1)).data.toStdString());
    ThemeCatalog::setFolder(QString::fromStdString(folder));
    // A hidden file is listed too, and its name is not its id.
    EXPECT_TRUE(ThemeCatalog::bundled().isEmpty());
    EXPECT_EQ(log.lines().size(), 1);

    QFile::remove(QString::fromStdString(tree.path("Themes/.hidden.json")));
    // A directory ending in .json is picked up like a file but can't be read as one, which gives
    // DecodingError and not Invalid.
    tree.folder("Themes/folder.json");
    ThemeCatalog::setFolder(QString::fromStdString(folder));
    EXPECT_THROW(ThemeCatalog::loadBundled(), ThemeCatalog::DecodingError);

    QDir(QString::fromStdString(tree.path("Themes/folder.json"))).removeRecursively();
    ThemeCatalog::setFolder(QString::fromStdString(folder));
    EXPECT_EQ(ColorTheme::teal().rawValue(), "teal");
    // Two: the system theme, which needs no file, and teal.
    EXPECT_EQ(ColorTheme::allCases().size(), 2);
}

TEST(ShippedThemes, LoadWithEveryNamedThemeInOrder)
{
    // Must exist before the first query, since the themes may be loaded, and a failure logged,
    // right there.
    ThemeLog log;
    const QList<ColorTheme> all = ColorTheme::allCases();
    // The system theme and the eight named ones make nine; more themes may be added without
    // touching this test.
    ASSERT_GT(all.size(), 8);
    EXPECT_EQ(all.first(), ColorTheme::system());
    // Starts at 2 because all[0] is the system theme and has no file to take an order from; the
    // first pair compared is 1 and 2. Strictly less also rules out equal orders.
    for (qsizetype i = 2; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].definition()->order, all[i].definition()->order);
    // A named theme whose file is gone silently becomes the system theme, so isSystem is what
    // reveals a missing or renamed file.
    for (const ColorTheme& named : {ColorTheme::graphite(), ColorTheme::blue(), ColorTheme::green(), ColorTheme::purple(),
                                    ColorTheme::sand(), ColorTheme::teal(), ColorTheme::rose(), ColorTheme::amber()})
        EXPECT_FALSE(named.isSystem());
    EXPECT_EQ(ColorTheme::blue().title(), "Blue");
    EXPECT_EQ(ColorTheme::system().title(), "System");
    EXPECT_TRUE(log.lines().isEmpty());
}

// Values outside 0 to 1 are clamped (1.5 to 1, -0.2 to 0) and NaN becomes 0.5. A NaN that was kept
// would fail the comparison, as it equals nothing. Contrast doesn't depend on which colour comes
// first: (1 + 0.05) / (0 + 0.05) = 21 for black and white either way.
TEST(ThemeRGBValue, NormalisesEachComponent)
{
    const ThemeRGB rgb(1.5, -0.2, std::nan(""));
    EXPECT_EQ(rgb, ThemeRGB(1, 0, 0.5));
    EXPECT_DOUBLE_EQ(ThemeRGB(1, 1, 1).contrast(ThemeRGB(0, 0, 0)), 21);
    EXPECT_DOUBLE_EQ(ThemeRGB(0, 0, 0).contrast(ThemeRGB(1, 1, 1)), 21);
}

} // namespace
