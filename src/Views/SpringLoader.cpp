/*
 * Times how long a dragged pointer rests on a folder and then opens it. A hover over a new folder
 * cancels the running sequence and starts the delay, which leads into the flash steps, and the
 * last of these opens the folder. One single-shot timer and one flash widget carry the whole
 * sequence, so `stop` can end it at any stage by dropping both along with the folder.
 */
#include "Views/SpringLoader.h"

#include "Platform/UserDefaults.h"
#include "Views/DragFacts.h"

#include <QCursor>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vf {
namespace {

// Drops a trailing slash so that /a/b/ and /a/b count as one folder; the root keeps its own.
std::string comparable(const URL& url)
{
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

SpringLoader::SpringLoader(const UserDefaults& settings, QWidget* view, Frame frame, Open open, QObject* parent)
    : QObject(parent), settings(&settings), cursor([] { return QCursor::pos(); }), m_view(view), m_frame(std::move(frame)),
      m_open(std::move(open))
{
}

SpringLoader::~SpringLoader()
{
    stop();
}

bool SpringLoader::isEnabled(const UserDefaults& settings)
{
    const QVariant value = settings.object(QStringLiteral("com.apple.springing.enabled"));
    // Only a stored boolean false turns springing off; a value of another type leaves it on.
    return value.typeId() != QMetaType::Bool || value.toBool();
}

std::chrono::milliseconds SpringLoader::delay(const UserDefaults& settings)
{
    const QVariant value = settings.object(QStringLiteral("com.apple.springing.delay"));
    if (!UserDefaults::isNumber(value))
        return std::chrono::milliseconds(500);
    // 3.5 seconds is cut to 2000 ms, and a negative value gives 0.
    const double seconds = std::clamp(value.toDouble(), 0.0, 2.0);
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

bool SpringLoader::canOpen(const URL& folder, DragFacts& facts)
{
    // Not read yet: it is read now, and a later drag update asks again. There is no privacy
    // prompt on Linux to avoid.
    const DragFacts::Fact* fact = facts.fact(folder.path());
    return fact && fact->opens;
}

void SpringLoader::hover(std::optional<URL> folder, int drag)
{
    if (openedAt) {
        const QPoint moved = cursor() - *openedAt;
        // A pointer still resting where a folder just opened must not spring onward into what now
        // lies under it. A move of (3, 2) is about 3.6 and is ignored, (3, 3) is about 4.2 and
        // ends the hold.
        if (std::hypot(moved.x(), moved.y()) <= 4)
            return;
        openedAt.reset();
    }
    if (!folder && !m_folder)
        return;
    // Repeated updates over the same folder leave the timer running; restarting it here would keep
    // the delay from ever elapsing.
    if (folder && m_folder && comparable(*folder) == comparable(*m_folder))
        return;
    stop();
    if (!folder || !isEnabled(*settings))
        return;
    m_folder = std::move(folder);
    m_drag = drag;
    schedule(delay(*settings), [this] { startFlash(); });
}

void SpringLoader::stop()
{
    delete m_timer;
    m_timer = nullptr;
    m_folder.reset();
    if (m_flash)
        delete m_flash.data();
}

void SpringLoader::schedule(std::chrono::milliseconds interval, std::function<void()> step)
{
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The timer is the loader's child: a loader that is gone never fires.
    connect(m_timer, &QTimer::timeout, this, [this, step = std::move(step)] {
        // The timer is still emitting, so it is deleted later. The pointer is cleared before the
        // step runs because the step may call `schedule` or `stop`, which delete it at once.
        m_timer->deleteLater();
        m_timer = nullptr;
        step();
    });
    m_timer->start(interval);
}

bool SpringLoader::pointerInView() const
{
    return m_view && m_view->window() && m_view->visibleRegion().contains(m_view->mapFromGlobal(cursor()));
}

void SpringLoader::startFlash()
{
    if (!m_folder || !m_view || !pointerInView()) {
        stop();
        return;
    }
    const std::optional<QRect> frame = m_frame ? m_frame(*m_folder) : std::nullopt;
    // A folder without a visible frame has nothing to flash and opens right away.
    if (!frame || frame->isEmpty()) {
        openNow();
        return;
    }
    auto* flash = new QWidget(m_view);
    flash->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor surface = m_view->palette().color(QPalette::Base);
    surface.setAlphaF(0.65f);
    flash->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 6px;").arg(surface.name(QColor::HexArgb)));
    flash->setGeometry(*frame);
    flash->show();
    flash->raise();
    m_flash = flash;
    // Shown, hidden and shown again for 80 ms each: the folder opens about 240 ms after the flash
    // begins.
    schedule(flashStep, [this, flash] { flashStepDone(flash, 1); });
}

void SpringLoader::flashStepDone(QWidget* flash, int step)
{
    // Stopped or started again meanwhile: this flash's sequence ends.
    if (m_flash != flash || !flash)
        return;
    if (step == 1) {
        flash->hide();
        schedule(flashStep, [this, flash] { flashStepDone(flash, 2); });
    } else if (step == 2) {
        flash->show();
        schedule(flashStep, [this, flash] { flashStepDone(flash, 3); });
    } else {
        openNow();
    }
}

void SpringLoader::openNow()
{
    if (!m_folder || !m_view) {
        stop();
        return;
    }
    // Copied first, since `stop` clears the folder.
    const URL folder = *m_folder;
    const int drag = m_drag;
    stop();
    if (!pointerInView())
        return;
    // Set before the callback runs, so a hover arriving during the opening is already held off.
    openedAt = cursor();
    if (m_open)
        m_open(folder, drag);
}

} // namespace vf
