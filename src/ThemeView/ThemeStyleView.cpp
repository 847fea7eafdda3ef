#include "ThemeView/ThemeStyleView.h"

#include "Theme/ColorThemeOptions.h"
#include "Theme/NativePalette.h"
#include "Theme/ThemeAppearance.h"
#include "Theme/ThemeStyle.h"
#include "ThemeView/ColorThemeUpdating.h"
#include "ThemeView/HighContrastFrames.h"
#include "ThemeView/ThemeSplitWindowContent.h"
#include "ThemeView/ThemeSurfaceBinding.h"
#include "ThemeView/ThemeWindowBinding.h"
#include "ThemeView/ThemedFormBackground.h"
#include "ThemeView/ToolbarThemeController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>

namespace vf {

namespace {

// The bindings, keyed by the widget they were made for; an entry goes with its widget.
struct Registries {
    QHash<const QWidget*, ThemeSurfaceBinding> surfaces;
    QHash<const QWidget*, ThemeWindowBinding> windows;
    // The style the application had before the theme switched it to Fusion; empty while it has not.
    QString nativeStyle;
};

Registries& registries()
{
    static Registries made;
    return made;
}

void forgetOnDestroyed(const QWidget& widget, bool window)
{
    QObject::connect(&widget, &QObject::destroyed, [key = &widget, window] {
        if (window)
            registries().windows.remove(key);
        else
            registries().surfaces.remove(key);
    });
}

bool isSearchField(const QWidget& view)
{
    return view.property(ThemeStyleView::searchFieldProperty).toBool();
}

// An editable field that paints its own background.
bool qualifiesAsInput(const QWidget& view)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(&view))
        return !line->isReadOnly() && !isSearchField(view) && (line->hasFrame() || line->autoFillBackground());
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&view))
        return !plain->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(&view))
        return !text->isReadOnly();
    return false;
}

// The theme's surfaces are painted as Fusion paints them from the palette; other styles bring
// colours of their own. High contrast draws the focus frame, and on black the other frames, over
// the style.
void applyStyle()
{
    Registries& kept = registries();
    const bool highContrast = ThemeStyle::highContrast();
    const bool onDark = ThemeStyle::appearance().isDark;
    if (auto* framed = qobject_cast<HighContrastFrames*>(QApplication::style());
        framed && (!highContrast || framed->isOnDark() != onDark))
        QApplication::setStyle(QStyleFactory::create(framed->baseStyle()->name()));
    const bool isFusion = qstrcmp(QApplication::style()->metaObject()->className(), "QFusionStyle") == 0;
    if (ThemeStyle::colorsSurfaces()) {
        if (!isFusion && kept.nativeStyle.isEmpty()) {
            kept.nativeStyle = QApplication::style()->name();
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        }
    } else if (!kept.nativeStyle.isEmpty()) {
        QApplication::setStyle(QStyleFactory::create(std::exchange(kept.nativeStyle, QString())));
    }
    if (highContrast && !qobject_cast<HighContrastFrames*>(QApplication::style()))
        QApplication::setStyle(new HighContrastFrames(QStyleFactory::create(QApplication::style()->name()), onDark));
}

} // namespace

void ThemeStyleView::applyApplication()
{
    applyStyle();
    const Appearance appearance = ThemeStyle::appearance();
    QPalette palette = NativePalette::of(appearance);
    if (!ThemeStyle::options().palette.isSystem() && !ThemeStyle::highContrast()) {
        palette.setColor(QPalette::Highlight, ThemeStyle::selection(true).resolve());
        // Fusion's inactive selection is its active one: a view without focus shows the quieter one.
        palette.setColor(QPalette::Inactive, QPalette::Highlight, ThemeStyle::iconSelection().resolve());
        palette.setColor(QPalette::HighlightedText, ThemeStyle::selectedText().resolve());
        palette.setColor(QPalette::Link, ThemeStyle::accent().resolve());
    }
    QApplication::setPalette(palette);
    // Widgets take a new application palette through posted events: they take it now, before the
    // bindings go over it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}

void ThemeStyleView::apply(const ColorThemeOptions& options, const QList<QWidget*>& windows,
                           const Appearance& appearance, ThemeAppearance* forms)
{
    // Seen before the theme first sets a palette.
    NativePalette::startup();
    ThemeStyle::setApplied(options, appearance);
    if (forms)
        forms->update(options, appearance.isHighContrast);
    applyApplication();
    for (QWidget* window : windows)
        if (window)
            apply(*window);
}

void ThemeStyleView::apply(QWidget& window)
{
    Registries& kept = registries();
    const bool browser = ThemeSplitWindowContent::marks(window);
    if (browser && !kept.windows.contains(&window)) {
        kept.windows.insert(&window, ThemeWindowBinding(window));
        forgetOnDestroyed(window, true);
    }
    const auto bound = kept.windows.constFind(&window);
    const bool isBound = bound != kept.windows.cend();
    if (isBound)
        bound->apply(window);
    if (browser)
        ToolbarThemeController::apply(window);
    refresh(window, isBound);
}

void ThemeStyleView::bindWindow(QWidget& window)
{
    Registries& kept = registries();
    if (!kept.windows.contains(&window)) {
        kept.windows.insert(&window, ThemeWindowBinding(window));
        forgetOnDestroyed(window, true);
    }
    apply(window);
}

void ThemeStyleView::refresh(QWidget& view, bool includingInputs)
{
    Registries& kept = registries();
    const bool inputs = includingInputs || kept.surfaces.contains(&view);
    if (inputs)
        bindInput(view);
    if (const auto bound = kept.surfaces.constFind(&view); bound != kept.surfaces.cend())
        bound->apply(view);
    if (auto* updating = dynamic_cast<ColorThemeUpdating*>(&view))
        updating->updateColorTheme();
    // A settings form follows the appearance too (light or dark), which its publisher does not tell.
    if (auto* form = view.findChild<ThemedFormBackground*>(QString(), Qt::FindDirectChildrenOnly))
        form->apply();
    view.update();
    // A child may go while the tree is refreshed: walk guarded copies.
    QList<QPointer<QWidget>> children;
    for (QObject* child : view.children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            children.append(widget);
    for (const QPointer<QWidget>& child : children)
        if (child)
            refresh(*child, inputs);
}

void ThemeStyleView::bind(QWidget& view, ThemeSurfaceRole role)
{
    Registries& kept = registries();
    auto bound = kept.surfaces.find(&view);
    if (bound == kept.surfaces.end()) {
        bound = kept.surfaces.insert(&view, ThemeSurfaceBinding(view, role));
        forgetOnDestroyed(view, false);
    }
    bound->apply(view);
}

void ThemeStyleView::bindInput(QWidget& view)
{
    if (!qualifiesAsInput(view))
        return;
    for (const QWidget* above = view.parentWidget(); above; above = above->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(above))
            return;
    bind(view, ThemeSurfaceRole::preview);
}

void ThemeStyleView::bind(QHeaderView& header)
{
    bind(header, ThemeSurfaceRole::content);
}

std::optional<ThemeSurfaceRole> ThemeStyleView::boundRole(const QWidget& view)
{
    const Registries& kept = registries();
    if (const auto bound = kept.surfaces.constFind(&view); bound != kept.surfaces.cend())
        return bound->role();
    return std::nullopt;
}

bool ThemeStyleView::isBoundWindow(const QWidget& window)
{
    return registries().windows.contains(&window);
}

qsizetype ThemeStyleView::bindingCount()
{
    const Registries& kept = registries();
    return kept.surfaces.size() + kept.windows.size();
}

} // namespace vf
