#include "WindowSheets/FrameAutosave.h"

#include "Platform/UserDefaults.h"

#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace vf {

FrameAutosave::FrameAutosave(QWidget& window, QString name, UserDefaults& defaults)
    : QObject(&window)
    , m_window(&window)
    , m_name(std::move(name))
    , m_defaults(defaults)
{
    const std::optional<QByteArray> saved = defaults.data(m_name);
    m_restored = saved && isWholeFrame(*saved) && window.restoreGeometry(*saved);
    if (!m_restored)
        centre(window);
    m_saveLater.setSingleShot(true);
    m_saveLater.setInterval(500);
    connect(&m_saveLater, &QTimer::timeout, this, &FrameAutosave::save);
    window.installEventFilter(this);
}

void FrameAutosave::save()
{
    m_saveLater.stop();
    if (m_window)
        m_defaults.setData(m_name, m_window->saveGeometry());
}

bool FrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                m_saveLater.start();
            break;
        case QEvent::Hide:
            if (m_saveLater.isActive())
                save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FrameAutosave::centre(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

bool FrameAutosave::isWholeFrame(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    stream >> magic >> major >> minor;
    if (magic != 0x1D9D0CB || major < 1 || major > 3)
        return false;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    stream >> frame >> normal >> screen >> maximized >> fullScreen;
    if (major > 1) {
        qint32 screenWidth = 0;
        stream >> screenWidth;
    }
    QRect geometry {0, 0, 1, 1};
    if (major > 2)
        stream >> geometry;
    return stream.status() == QDataStream::Ok && stream.atEnd() && frame.isValid() && normal.isValid()
        && geometry.isValid() && maximized <= 1 && fullScreen <= 1;
}

} // namespace vf
