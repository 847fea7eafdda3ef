#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QProgressBar;
class QPushButton;

namespace vf {

class ElidedLabel;

// The bar along the bottom of the preview panel: where the shown item lives, what the panel is
// doing and what went wrong, with Calculate Size for a folder and Cancel while anything loads.
// It keeps no state of its own: every apply() recomputes it from the facts. Main thread only.
class PreviewBrowserFooter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;

    // An archive's listing as the footer counts it.
    struct Archive {
        std::int64_t files = 0;
        std::int64_t uncompressed = 0;
        QString note;
    };
    // A load and its last failure.
    struct Work {
        bool isLoading = false;
        std::exception_ptr error;
    };
    // All the footer shows, gathered from the session, the listing and the workers. An archive's
    // listing and the archive and copy contents stay empty while nothing reads them.
    struct Facts {
        QString path;
        Work session;
        Work measurement;
        Work archiveContent;
        bool providerLoading = false;
        // The copy provider's sentence.
        std::optional<QString> providerError;
        std::optional<QString> measurementText;
        // Whether a folder is shown that can be measured.
        bool measurable = false;
        bool selected = false;
        bool container = false;
        QString query;
        std::int64_t shownRoots = 0;
        std::int64_t roots = 0;
        std::optional<Archive> archive;
        std::optional<std::int64_t> rootSize;
        QString rootKind;
    };
    struct Shown {
        QString path;
        QString status;
        bool busy = false;
        bool measure = false;
        bool cancel = false;
    };

    static Shown shown(const Facts& facts);
    // The user text of an error: its message, never markup.
    static QString describe(const std::exception_ptr& error);

    explicit PreviewBrowserFooter(QWidget* parent = nullptr);

    void apply(const Facts& facts);

    ElidedLabel* path() const noexcept { return m_path; }
    QProgressBar* progress() const noexcept { return m_progress; }
    ElidedLabel* status() const noexcept { return m_status; }
    QPushButton* measureButton() const noexcept { return m_measureButton; }
    QPushButton* cancelButton() const noexcept { return m_cancelButton; }

    std::function<void()> onCalculate;
    std::function<void()> onCancel;

private:
    ElidedLabel* m_path;
    QProgressBar* m_progress;
    ElidedLabel* m_status;
    QPushButton* m_measureButton;
    QPushButton* m_cancelButton;
};

} // namespace vf
