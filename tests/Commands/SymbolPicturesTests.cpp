#include "Commands/VellFilesCommand.h"
#include "ContainerEngine/ContainerAction.h"
#include "Icons/Symbols.h"
#include "Prefs/BrowserViewMode.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace vf {
namespace {

// The symbols the preview, transfers, palette and menu code ask for by name, as their sources
// spell them; the commands' own symbols are read from the command table below.
constexpr const char* kAskedFor[] = {
    // media preview: transport, its failure, the frame's messages and contents header
    "play.fill", "pause.fill", "speaker.wave.2.fill", "speaker.slash.fill", "play.slash", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "eye.slash", "questionmark.folder", "chevron.left", "chevron.right",
    // transfers: rows, ring, toolbar item
    "arrow.clockwise.circle.fill", "arrow.up.circle", "magnifyingglass.circle.fill", "pause.circle.fill",
    "play.circle.fill", "xmark.circle.fill", "doc.on.doc", "arrow.right", "checkmark.circle", "exclamationmark.circle",
    // palette rows of its own
    "rectangle.split.2x1", "rectangle.stack", "command", "arrow.uturn.backward",
    // menus: main menu, context menu, Open With
    "arrow.up.arrow.down", "arrow.up.left.and.arrow.down.right", "wrench.adjustable", "trash", "macwindow",
    "archivebox", "icloud.and.arrow.down", "icloud.slash", "app.badge",
    // table and notebook previews: pickers and messages
    "tablecells", "eye", "lock", "cylinder", "book.closed",
};

// Some pixel is not transparent.
bool drawsSomething(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0)
                return true;
        }
    }
    return false;
}

TEST(SymbolPictures, EverySymbolTheProgramAsksForHasAPicture)
{
    Symbols::useInstalledTheme();
    QStringList names;
    for (const char* name : kAskedFor)
        names << QString::fromLatin1(name);
    for (const VellFilesCommand* command : VellFilesCommand::all()) {
        if (const std::optional<QString> symbol = command->imageSymbol())
            names << *symbol;
    }
    for (const BrowserViewMode mode : {BrowserViewMode::list, BrowserViewMode::grid, BrowserViewMode::columns,
                                       BrowserViewMode::treemap, BrowserViewMode::gallery}) {
        if (const std::optional<QString> symbol = VellFilesCommand::view(mode).imageSymbol())
            names << *symbol;
    }
    for (const ContainerAction action : {ContainerAction::start, ContainerAction::stop, ContainerAction::restart,
                                         ContainerAction::pause, ContainerAction::unpause}) {
        if (const std::optional<QString> symbol = VellFilesCommand::container(action).imageSymbol())
            names << *symbol;
    }
    names.removeDuplicates();
    names.removeAll(QString());
    ASSERT_GT(names.size(), 80);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        for (const int side : {16, 22}) {
            const std::optional<QImage> image = Symbols::image(name, QSize(side, side));
            ASSERT_TRUE(image) << "no picture at " << side;
            EXPECT_TRUE(drawsSomething(*image)) << "an empty picture at " << side;
        }
    }
}

} // namespace
} // namespace vf
