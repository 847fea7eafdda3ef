#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace vf {

class UserDefaults;

// Keeps a top-level window's frame in the defaults under a name: restores a saved frame at once
// (a missing or damaged one leaves the window centred) and saves it half a second after it last
// moved or changed size, and when the window hides. Main thread only.
class FrameAutosave final : public QObject {
    Q_OBJECT
public:
    FrameAutosave(QWidget& window, QString name, UserDefaults& defaults);

    const QString& name() const noexcept { return m_name; }
    // Whether a saved frame was applied when the window was taken on.
    bool restored() const noexcept { return m_restored; }
    // Writes the frame now.
    void save();

    // Whether the bytes are a whole window frame as QWidget::saveGeometry writes it (versions 1
    // to 3). restoreGeometry checks only the first fields and applies whatever follows, so a
    // cut-off or damaged record would give the window an arbitrary frame.
    static bool isWholeFrame(const QByteArray& bytes);
    // Centres the window on its screen.
    static void centre(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_name;
    UserDefaults& m_defaults;
    QTimer m_saveLater;
    bool m_restored = false;
};

} // namespace vf
