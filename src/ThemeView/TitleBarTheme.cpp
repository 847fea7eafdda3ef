/*
 * Matches the title bars of top-level windows to the theme on X11, through a colour scheme file
 * whose path is applied to each native window. update() works out the look, has the file written
 * in a coroutine and applies the path when that resumes. m_look holds the current look, which the
 * event filter also gives to windows shown later.
 */
#include "ThemeView/TitleBarTheme.h"

#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Theme/NativePalette.h"
#include "Theme/ThemeColor.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <expected>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcTitleBars, "vellfiles.appearance")

} // namespace

TitleBarTheme::TitleBarTheme(std::string schemeFolder, QObject* parent)
    : QObject(parent), m_folder(std::move(schemeFolder))
{
    // A filter on the application sees the events of its widgets, so windows need no registration;
    // the application object must exist by now.
    qApp->installEventFilter(this);
}

TitleBarTheme::~TitleBarTheme() = default;

KdeColorScheme TitleBarTheme::scheme()
{
    const Appearance appearance = ThemeStyle::appearance();
    const QPalette palette = NativePalette::of(appearance);
    KdeColorScheme made;
    made.name = QStringLiteral("VellFiles %1 %2")
                    .arg(ThemeStyle::options().palette.title(),
                         appearance.isDark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    made.background = ThemeStyle::surface(ThemeSurfaceRole::content).resolve();
    // Made opaque before the view colour copies it, so both are.
    made.background.setAlpha(255);
    made.foreground = palette.color(QPalette::WindowText);
    made.view = made.background;
    made.viewForeground = palette.color(QPalette::Text);
    made.selection = ThemeStyle::selection(true).resolve();
    made.selection.setAlpha(255);
    made.selectionForeground = ThemeStyle::selectedText().resolve();
    made.accent = ThemeStyle::accent().resolve();
    return made;
}

std::string TitleBarTheme::schemeFileName()
{
    // The catalogue's ids are plain; anything else would not make a file name of one part.
    std::string id;
    for (const QChar c : ThemeStyle::options().palette.rawValue())
        id += c.isLetterOrNumber() && c.unicode() < 0x80 ? char(c.unicode()) : '_';
    // An id of a-b gives VellFiles-a_b-dark.colors under a dark appearance, and light has a file
    // of its own.
    return "VellFiles-" + id + (ThemeStyle::appearance().isDark ? "-dark" : "-light") + ".colors";
}

void TitleBarTheme::update()
{
    // Counted before the early returns, so a write still running for an earlier choice cannot
    // bring its scheme back.
    const std::uint64_t generation = ++m_generation;
    const bool dark = ThemeStyle::appearance().isDark;
    if (!ThemeStyle::colorsSurfaces()) {
        m_look = {dark, {}};
        applyToAll();
        return;
    }
    // A failed write leaves the stored path empty, so this comparison fails and the next update()
    // tries again.
    const std::string path = m_folder + '/' + schemeFileName();
    // The same scheme as now (the theme applied again): nothing to write.
    if (m_look.dark == dark && m_look.colorScheme == path) {
        applyToAll();
        return;
    }
    // The dark flag takes effect at once, while the previous scheme path stays until the new file
    // is written.
    m_look.dark = dark;
    applyToAll();
    spawn(writeScheme(QPointer(this), m_folder, schemeFileName(), scheme().text(), generation), "title bar scheme");
}

// The parameters are values because the coroutine outlives the call that started it.
QCoro::Task<void> TitleBarTheme::writeScheme(QPointer<TitleBarTheme> self, std::string folder, std::string name,
                                             QByteArray text, std::uint64_t generation)
{
    auto work = [folder, name, text] { return KdeColorScheme::write(folder, name, text); };
    const std::expected<std::string, int> written = co_await OwnThread::run(std::move(work));
    // If update() runs twice, as generations 5 and 6, the write of 5 resumes, finds 6 and leaves
    // the look alone. The guarded pointer is tested first, as the object may be gone by then.
    if (!self || self->m_generation != generation)
        co_return;
    if (!written) {
        // The title bars keep the desktop's colours; the window itself is themed all the same.
        qCWarning(lcTitleBars) << "Title bars keep the desktop's colours: cannot write the colour scheme in"
                               << QString::fromStdString(folder) << std::strerror(written.error());
        self->m_look.colorScheme.clear();
    } else {
        self->m_look.colorScheme = *written;
    }
    self->applyToAll();
}

void TitleBarTheme::applyToAll() const
{
    if (!WindowTitleBar::isX11())
        return;
    for (QWidget* window : QApplication::topLevelWidgets())
        applyTo(*window);
}

void TitleBarTheme::applyTo(QWidget& window) const
{
    // A window without its native window yet gets the look when it is shown.
    if (!window.testAttribute(Qt::WA_WState_Created) || !window.windowHandle())
        return;
    WindowTitleBar::apply(*window.windowHandle(), m_look);
}

bool TitleBarTheme::eventFilter(QObject* watched, QEvent* event)
{
    // The application's filter also sees objects that are not widgets, such as QWindow, so the
    // type is checked before the static cast.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && WindowTitleBar::isX11())
            applyTo(*widget);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vf
