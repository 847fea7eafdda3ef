#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace vf {

// The panel's one password prompt: a dialog modal to the panel window asking for the password
// of the named archive. At most one request waits; the typed text is cleared from the field as
// soon as it was read. Main thread only.
class PreviewPasswordPrompt final : public QObject {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 280;
    static constexpr int fieldHeight = 24;

    explicit PreviewPasswordPrompt(QObject* parent = nullptr);
    ~PreviewPasswordPrompt() override;

    // The typed text after Open; nothing after Cancel or dismiss(), without a shown window, or
    // while another request waits.
    QCoro::Task<std::optional<QString>> request(QString name, QPointer<QWidget> window);
    // Closes an open prompt as if it was cancelled.
    void dismiss();

    // The prompt on screen, none while idle.
    QDialog* alert() const { return m_alert; }
    QLineEdit* field() const { return m_field; }

Q_SIGNALS:
    void finished(bool answered, QString value);

private:
    void finish(std::optional<QString> value);

    QPointer<QDialog> m_alert;
    QPointer<QLineEdit> m_field;
    bool m_waiting = false;
};

} // namespace vf
