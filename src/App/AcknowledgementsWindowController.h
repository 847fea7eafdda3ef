#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QWidget;

namespace vf {

// The Acknowledgements window: the notices file of the third-party libraries the program
// links, shown as it is written (Markdown unrendered) in a monospaced font. Made once; closing
// only hides it, so showing it again brings back the same window and text. Main thread only.
class AcknowledgementsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr char noticesName[] = "THIRD_PARTY_NOTICES.md";
    static constexpr QSize contentSize {640, 560};
    static constexpr QSize minimumSize {420, 320};

    // Made on first use and kept for the life of the process.
    static AcknowledgementsWindowController& shared();

    // `noticesFiles`: where the notices file is looked for, first first. The text is read once,
    // away from the main thread; until it arrives the window is empty.
    explicit AcknowledgementsWindowController(QStringList noticesFiles = defaultNoticesFiles(), QObject* parent = nullptr);
    ~AcknowledgementsWindowController() override;

    QWidget* window() const noexcept { return m_window; }
    QPlainTextEdit* textView() const noexcept { return m_text; }
    void showWindow();

    // Beside the program, in the installed data folders, then in the source tree of a
    // development build.
    static QStringList defaultNoticesFiles();
    // The first of the files that can be read as UTF-8; the bare file name when none can.
    // Blocking: runs away from the main thread.
    static QString notices(const QStringList& files);

Q_SIGNALS:
    // The notices text was put in the window.
    void noticesShown();

private:
    QPointer<QWidget> m_window;
    QPlainTextEdit* m_text = nullptr;
};

} // namespace vf
