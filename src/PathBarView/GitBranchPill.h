#pragma once

#include "Dev/GitStatus.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QMenu;

namespace vf {

class Clipboard;

// The branch pill after a repository's crumb: the branch, its distance from the upstream, the
// operation in progress or a dot for uncommitted changes; a click opens a menu with the details
// and copy commands. Without a model it takes no room and is never shown. Main thread.
class GitBranchPill final : public QAbstractButton {
    Q_OBJECT
public:
    struct Model {
        // Why the status behind a stale model is missing.
        enum class StaleReason { failed, timedOut };

        QString branch;   // the branch, or a detached HEAD's short commit id
        bool isDetached = false;
        std::optional<QString> oid;
        std::optional<QString> upstream;
        std::int64_t ahead = 0;
        std::int64_t behind = 0;
        std::optional<std::int64_t> changes;   // none unless the status run completed
        std::int64_t conflicts = 0;
        std::optional<QString> operation;
        std::int64_t stashCount = 0;
        bool isStale = false;
        std::optional<StaleReason> staleReason;
        // Set by the window from the store: the index is being refreshed so that runs finish in
        // time, or why its latest refresh failed.
        bool isRefreshingIndex = false;
        bool isWaitingForGit = false;   // the refresh waits for another git to finish
        std::optional<QString> indexRefreshFailure;

        Model() = default;
        Model(QString branch, bool isDetached = false);
        explicit Model(const GitStatusSnapshot& snapshot);
        // Before the first status: the branch HEAD names, read by discovery off the GUI thread
        // (the pill itself never reads files); none when HEAD names no branch.
        static std::optional<Model> placeholder(const std::optional<QString>& branch);
        friend bool operator==(const Model&, const Model&) = default;
    };

    static constexpr int fixedHeight = 22;
    static constexpr double maximumNameWidth = 180;
    static constexpr double symbolSlotX = 8;
    static constexpr double symbolSlotWidth = 14;
    static constexpr double nameX = 26;
    static constexpr double gap = 6;
    static constexpr double dotSize = 6;
    static constexpr double trailingInset = 8;

    // The copy commands put their text on `clipboard`; without one they do nothing.
    explicit GitBranchPill(QWidget* parent = nullptr);
    explicit GitBranchPill(Clipboard* clipboard, QWidget* parent = nullptr);
    ~GitBranchPill() override;

    const std::optional<Model>& model() const noexcept { return m_model; }
    void setModel(std::optional<Model> model);
    Clipboard* clipboard() const noexcept { return m_clipboard; }
    void setClipboard(Clipboard* clipboard) noexcept { m_clipboard = clipboard; }

    // When set, a click calls it instead of opening the menu.
    std::function<void(GitBranchPill&)> onClick;

    bool isHovering() const noexcept { return m_hovering; }
    // The name as drawn: shortened in the middle past 180 pixels.
    QString shownName() const;
    QString accessibilityLabel() const;
    QString toolTipText() const;
    // The menu a click opens, made anew each time; none without a model.
    QMenu* makeMenu(QWidget* parent);
    // The menu on screen, while it is open.
    QMenu* menu() const;
    void showMenu();
    void copyBranch();
    void copyCommit();

    static const QFont& nameFont();
    static const QFont& detachedNameFont();
    static const QFont& countFont();
    static const QFont& tagFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Layout;

    std::optional<Layout> makeLayout() const;
    void updateAccessibility();
    void handleClick();
    void setHovering(bool hovering);

    std::optional<Model> m_model;
    Clipboard* m_clipboard = nullptr;
    bool m_hovering = false;
    QPointer<QMenu> m_menu;
};

} // namespace vf
