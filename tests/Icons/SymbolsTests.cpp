#include "Icons/SymbolPixmap.h"
#include "Icons/Symbols.h"
#include "TestSupport/TempTree.h"

#include <QIcon>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vf;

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
