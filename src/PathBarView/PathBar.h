#pragma once

#include "Copies/CopyProviders.h"
#include "PathBar/PathComponents.h"
#include "PathBar/PathSuggestions.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVariantAnimation;

namespace vf {

class FolderNames;
class GitBranchPill;
class IconCache;
class PathBreadcrumbs;
class PathSuggestionList;
class PlaceChecks;
class Prefs;

// The one-line field a path bar turns into while a path is typed; its keys go to the bar first.
class PathField final : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);
    // Return, Escape, Tab and the arrows; true when the bar handled the key.
    std::function<bool(int key)> onKey;
    std::function<void()> onLostFocus;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// Where a pane is: a row of crumbs from the top folder down to the current one, with a chevron
// between crumbs that lists a folder's subfolders; a click beside the crumbs turns it into a path
// field with folder suggestions. It never navigates by itself: `onNavigate` asks the owner.
// One bar lives in the toolbar (showing the active pane), one in each pane's header. Main thread.
class PathBar final : public QWidget {
    Q_OBJECT
public:
    struct Title {
        QString text;
        QString symbol;
        friend bool operator==(const Title&, const Title&) = default;
    };

    static constexpr int windowBarHeight = 32;
    static constexpr int windowBarWidth = 520;
    static constexpr int minimumBarWidth = 200;
    static constexpr int maximumBarWidth = 720;
    static constexpr int crumbsInset = 6;
    static constexpr int fieldInset = 12;
    static constexpr std::chrono::milliseconds suggestionDelay {70};
    static constexpr std::chrono::milliseconds shakeDuration {400};
    // Where the shaken bar stands at each of the equally spaced moments of the shake.
    static constexpr int shakeOffsets[] = {0, -9, 9, -6, 6, -3, 3, 0};

    PathBar(Prefs& preferences, PlaceChecks& places, CopyProviders copies, const ArchiveCache& archives, FolderNames& names,
            IconCache& icons, bool embedded, QWidget* parent = nullptr);
    // With the suggestion sources and location lookups of the caller's choosing.
    PathBar(Prefs& preferences, PlaceChecks& places, CopyProviders copies, const ArchiveCache& archives, FolderNames& names,
            IconCache& icons, bool embedded, PathSuggestions::Sources sources, PathComponents::Lookups lookups,
            QWidget* parent = nullptr);
    ~PathBar() override;

    // Show the folder, selecting the item in it when one is given.
    std::function<void(const URL& folder, const std::optional<URL>& item)> onNavigate;
    // Editing ended with focus to give back to the pane.
    std::function<void()> onFinishEditing;
    // Before the bar acts on a click or starts editing: its pane becomes the active one.
    std::function<void()> onActivate;

    const std::optional<URL>& url() const noexcept { return m_url; }
    void setURL(std::optional<URL> url);
    const std::optional<Title>& title() const noexcept { return m_title; }
    const std::optional<URL>& gitRoot() const noexcept { return m_gitRoot; }
    void setGitRoot(std::optional<URL> root);
    bool isEmbedded() const noexcept { return m_embedded; }
    bool isEditing() const noexcept { return m_isEditing; }

    GitBranchPill* branchPill() const noexcept { return m_branchPill; }
    PathBreadcrumbs* crumbs() const noexcept { return m_crumbs; }
    PathField* field() const noexcept { return m_field; }
    PathSuggestions& suggestions() const noexcept { return *m_suggestions; }
    PathSuggestionList& suggestionList() const noexcept { return *m_suggestionList; }
    // Whether a suggestion update, commit or completion is pending.
    bool isSuggesting() const noexcept { return m_suggesting.has_value(); }
    QVariantAnimation* shakeAnimation() const noexcept { return m_shake; }

    void rebuild();
    void showTitle(const QString& text, const QString& symbol);

    void beginEditing();
    void endEditing(bool restoreFocus);
    void cancelEditing();

    // The typed text as a path: trimmed, "~" expanded, relative to the shown folder.
    std::string resolvedPath() const;
    void updateSuggestions();
    void commit();
    void complete();
    void complete(const URL& to);
    void complete(const std::string& prefix, const std::string& folder, const std::vector<std::string>& names);
    // The names of the folder's subfolders starting with the prefix (any case; hidden ones only
    // for a prefix starting with "."), in the browser's order; none when it cannot be listed.
    // Blocking.
    static std::optional<std::vector<std::string>> folders(const std::string& in, const std::string& startingWith);
    void shake();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Editing began or ended.
    void editingChanged(bool editing);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> suggestStep(QPointer<PathBar> self, CancelToken token, QString text, std::optional<URL> url);
    static QCoro::Task<void> commitStep(QPointer<PathBar> self, CancelToken token, std::string path, QString text,
                                        std::optional<URL> url);
    static QCoro::Task<void> completeStep(QPointer<PathBar> self, CancelToken token, std::string folder,
                                          std::string prefix, QString text);
    static bool stillCurrent(const QPointer<PathBar>& self, const CancelToken& token, const QString& text);
    // Empties the pending-step slot when the step that holds it ends.
    class StepEnd;

    void setUpField();
    void layOut();
    CancelToken startStep();
    void cancelStep();
    bool handleKey(int key);
    void crumbClicked(const URL* destination);
    void namesRead(const QVariant& paths);
    void go(const URL& folder, const std::optional<URL>& item);

    std::optional<URL> m_url;
    std::optional<Title> m_title;
    std::optional<URL> m_gitRoot;
    GitBranchPill* m_branchPill;
    PathBreadcrumbs* m_crumbs;
    PathField* m_field;
    bool m_isEditing = false;
    PathSuggestions* m_suggestions;
    PathSuggestionList* m_suggestionList;
    std::optional<CancelSource> m_suggesting;
    std::uint64_t m_step = 0;
    CopyProviders m_copies;
    const ArchiveCache& m_archives;
    FolderNames& m_names;
    IconCache& m_icons;
    PathComponents::Lookups m_lookups;
    bool m_embedded;
    QPointer<QWidget> m_watchedWindow;
    QVariantAnimation* m_shake;
    int m_shakeOffset = 0;
};

} // namespace vf
