#include "Icons/SymbolPixmap.h"
#include "Icons/Symbols.h"
#include "TestSupport/TempTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>

using namespace vf;
using namespace Qt::StringLiterals;

namespace {

// A theme whose only icon is the home symbol, a square of one colour.
void makeTheme(test::TempTree& tree, const std::string& name, const char* colour)
{
    tree.file("icons/" + name + "/index.theme",
              "[Icon Theme]\nName=" + name + "\nDirectories=scalable\n\n"
              "[scalable]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    tree.file("icons/" + name + "/scalable/user-home-symbolic.svg",
              std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                          "<rect width=\"16\" height=\"16\" fill=\"")
                  + colour + "\"/></svg>");
}

// Restores the process's icon theme after a test changed it.
struct KeptTheme {
    QStringList paths = QIcon::themeSearchPaths();
    QString name = QIcon::themeName();
    QString fallback = QIcon::fallbackThemeName();
    ~KeptTheme()
    {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
        QIcon::setFallbackThemeName(fallback);
    }
};

} // namespace

// A drawing is kept between paints: what a caller paints over its copy never reaches the next
// caller, and the kept drawing is what a first drawing gives.
TEST(Symbols, AKeptDrawingIsNeverChangedByWhoPaintsOverIt)
{
    const QSize size(24, 24);
    std::optional<QImage> first = Symbols::image(QStringLiteral("arrow.right"), size);
    ASSERT_TRUE(first);
    const QImage pristine = first->copy();
    ASSERT_NE(pristine.pixelColor(12, 12).alpha() + pristine.pixelColor(6, 12).alpha(), 0) << "something is drawn";
    {
        QPainter painter(&*first);
        painter.fillRect(first->rect(), Qt::red);
    }
    const std::optional<QImage> again = Symbols::image(QStringLiteral("arrow.right"), size);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, pristine);
    EXPECT_EQ(Symbols::image(QStringLiteral("arrow.right"), QSize(48, 48))->size(), QSize(48, 48)) << "kept per size";
    EXPECT_FALSE(Symbols::image(QStringLiteral("no.such.symbol"), size));
}

// A drawing taken from the icon theme follows a change of theme.
TEST(Symbols, AThemeDrawingFollowsTheTheme)
{
    const KeptTheme kept;
    test::TempTree tree;
    makeTheme(tree, "Red", "#ff0000");
    makeTheme(tree, "Blue", "#0000ff");
    QIcon::setThemeSearchPaths({QString::fromStdString(tree.path("icons"))});
    QIcon::setFallbackThemeName(QString());
    const QSize size(16, 16);
    struct Case {
        const char* theme;
        QColor colour;
    };
    for (const Case& c : {Case {"Red", Qt::red}, Case {"Blue", Qt::blue}, Case {"Red", Qt::red}}) {
        QIcon::setThemeName(QString::fromLatin1(c.theme));
        const std::optional<QImage> drawn = Symbols::image(QStringLiteral("house"), size);
        ASSERT_TRUE(drawn) << c.theme;
        EXPECT_EQ(drawn->pixelColor(8, 8), c.colour) << c.theme;
    }
}

// A menu's icon is drawn when first shown, as the pixmap it stands for; a name without a drawing
// gives no icon, as before.
TEST(Symbols, ALateIconShowsTheSymbolsPixmap)
{
    const QColor tint(0, 128, 0);
    const QIcon icon = symbolIcon(QStringLiteral("arrow.right"), 16, tint);
    ASSERT_FALSE(icon.isNull());
    const QPixmap drawn = symbolPixmap(QStringLiteral("arrow.right"), 16, tint);
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_TRUE(icon.actualSize(QSize(16, 16)).isValid());
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol"), 16, tint).isNull());
}

namespace {

// The words of the symbol names that have a drawing: the program's own SVGs and the names its
// theme table maps.
QSet<QString> symbolWords()
{
    QSet<QString> words;
    const auto addWords = [&words](const QString& name) {
        for (const QString& word : name.split(u'.'))
            words.insert(word);
    };
    for (const QString& file : QDir(u":/symbols"_s).entryList({u"*.svg"_s}, QDir::Files))
        addWords(file.chopped(4));
    QFile table(QStringLiteral(VF_SOURCE_DIR "/src/Icons/Symbols.cpp"));
    EXPECT_TRUE(table.open(QIODevice::ReadOnly));
    static const QRegularExpression row(uR"re(\{QStringLiteral\("([a-z0-9.]+)"\), QStringLiteral\()re"_s);
    for (const QRegularExpressionMatch& m : row.globalMatch(QString::fromUtf8(table.readAll())))
        addWords(m.captured(1));
    return words;
}

// The symbol names the program's sources name, with where each was first seen: dotted names most
// of whose words are the symbols' own, which leaves out file names, logging categories and other
// identifiers; and every name where the code hands over a symbol.
std::map<QString, QString> namedSymbols()
{
    const QSet<QString> vocabulary = symbolWords();
    // Names written beside symbols that are no symbols themselves (property keys).
    static const QSet<QString> notSymbols = {u"symbol"_s, u"vf.symbol"_s};
    static const QRegularExpression dotted(uR"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re"_s);
    static const QRegularExpression word(uR"re("([a-z][a-z0-9.]*)")re"_s);
    static const QRegularExpression symbolLine(uR"re(symbol|Symbol|showMessage\()re"_s);
    // A table row's last column, and a condition row's first, as the search descriptions have them.
    static const QRegularExpression tableColumn(uR"re(\),\s*"([a-z][a-z0-9.]*)"\})re"_s);
    static const QRegularExpression conditionRow(uR"re(push_back\(\{QStringLiteral\("([a-z][a-z0-9.]*)"\),)re"_s);
    const auto symbolLike = [&vocabulary](const QString& name) {
        const QStringList parts = name.split(u'.');
        const auto known = std::count_if(parts.begin(), parts.end(),
                                         [&](const QString& part) { return vocabulary.contains(part); });
        return 2 * known > parts.size();
    };

    std::map<QString, QString> names;
    QDirIterator files(QStringLiteral(VF_SOURCE_DIR "/src"), {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = path.mid(qsizetype(std::strlen(VF_SOURCE_DIR)) + 1);
        const auto add = [&](const QString& name) {
            if (!notSymbols.contains(name))
                names.try_emplace(name, where);
        };
        for (const QRegularExpressionMatch& m : dotted.globalMatch(text)) {
            if (symbolLike(m.captured(1)))
                add(m.captured(1));
        }
        for (const QString& line : text.split(u'\n')) {
            if (!symbolLine.match(line).hasMatch())
                continue;
            for (const QRegularExpressionMatch& m : word.globalMatch(line))
                add(m.captured(1));
        }
        for (const QRegularExpression* row : {&tableColumn, &conditionRow}) {
            for (const QRegularExpressionMatch& m : row->globalMatch(text))
                add(m.captured(1));
        }
    }
    return names;
}

} // namespace

// Every symbol the program names has a drawing: one of its own, or an icon of the theme the setup
// script installs. A name with neither draws nothing where it stands (a card header, a button).
TEST(Symbols, EverySymbolTheProgramNamesHasADrawing)
{
    const std::map<QString, QString> names = namedSymbols();
    ASSERT_GT(names.size(), 100u) << "the walk found the sources";
    ASSERT_TRUE(names.contains(u"text.bubble"_s) && names.contains(u"photo.on.rectangle"_s) && names.contains(u"folder"_s));
    const KeptTheme kept;
    Symbols::useInstalledTheme();
    const bool themeInstalled = QIcon::hasThemeIcon(u"folder"_s);
    for (const auto& [name, where] : names) {
        SCOPED_TRACE((name + u" named in "_s + where).toStdString());
        if (QFile::exists(u":/symbols/%1.svg"_s.arg(name))) {
            EXPECT_TRUE(Symbols::image(name, QSize(16, 16)));
            continue;
        }
        const QString themed = Symbols::themeName(name);
        EXPECT_FALSE(themed.isEmpty()) << "neither a drawing of the program's nor a theme icon";
        if (themeInstalled && !themed.isEmpty()) {
            EXPECT_TRUE(QIcon::hasThemeIcon(themed)) << themed.toStdString();
            EXPECT_TRUE(Symbols::image(name, QSize(16, 16)));
        }
    }
    if (!themeInstalled)
        GTEST_SKIP() << "the Adwaita icon theme is not installed (scripts/setup installs it): theme icons unchecked";
}
