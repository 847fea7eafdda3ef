/*
 * Shows a location as clickable crumbs built from the URL, the git root and an optional title, and
 * passes clicks and picked suggestions out through onActivate and onNavigate. setURL and
 * setGitRoot store their value and call rebuild, which turns path components into buttons and
 * chevrons for the breadcrumb row; a title, while set, takes the place of the path there. While
 * m_isEditing is set, both setters store without rebuilding. The callbacks may destroy the bar, so
 * code that goes on after onActivate checks a QPointer first.
 */
#include "PathBarView/PathBar.h"

#include "PathBarView/ChevronButton.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/GitBranchPill.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "PathBarView/PathSuggestionList.h"
#include "Places/FolderNames.h"
#include "Platform/NotificationCenter.h"
#include "Support/Format.h"

#include <QMouseEvent>
#include <QVariantAnimation>

namespace vf {

PathBar::PathBar(Prefs& preferences, PlaceChecks& places, CopyProviders copies, const ArchiveCache& archives,
                 FolderNames& names, IconCache& icons, bool embedded, QWidget* parent)
    : PathBar(preferences, places, copies, archives, names, icons, embedded, PathSuggestions::live(preferences, places),
              PathComponents::live(archives), parent)
{
}

// Members initialize in declaration order, so m_suggestionList receives copies before m_copies
// moves from it; m_copies has to stay declared after the list.
PathBar::PathBar(Prefs& preferences, PlaceChecks& places, CopyProviders copies, const ArchiveCache& archives,
                 FolderNames& names, IconCache& icons, bool embedded, PathSuggestions::Sources sources,
                 PathComponents::Lookups lookups, QWidget* parent)
    : QWidget(parent),
      m_branchPill(new GitBranchPill(this)),
      m_crumbs(new PathBreadcrumbs(this)),
      m_field(new PathField(this)),
      m_suggestions(new PathSuggestions(std::move(sources), this)),
      m_suggestionList(new PathSuggestionList(copies, archives, names, icons, this)),
      m_copies(std::move(copies)),
      m_archives(archives),
      m_names(names),
      m_icons(icons),
      m_lookups(std::move(lookups)),
      m_embedded(embedded),
      m_shake(new QVariantAnimation(this))
{
    static_cast<void>(preferences);
    static_cast<void>(places);
    m_names.notifications().observe(
        QLatin1String(FolderNames::namesRead), this,
        [this](const Notification& notification) { namesRead(notification.userInfo.value(QStringLiteral("paths"))); },
        &m_names);
    setUpField();
    m_suggestionList->onPick = [self = QPointer<PathBar>(this)](const PathSuggestion& picked) {
        if (!self)
            return;
        // Editing ends before the navigation is asked for, because setURL leaves the crumbs alone
        // while m_isEditing holds.
        self->endEditing(true);
        self->go(picked.url.lexicallyStandardized(), std::nullopt);
    };

    m_shake->setDuration(int(shakeDuration.count()));
    m_shake->setStartValue(0);
    m_shake->setEndValue(0);
    const int steps = int(std::size(shakeOffsets));
    // The eight offsets fall at i / 7 of the run: index 1 puts the bar at -9 after about 57 of the
    // 400 ms, and index 7 lands on 1.0 with offset 0, so the bar comes to rest where it began.
    for (int i = 0; i < steps; ++i)
        m_shake->setKeyValueAt(double(i) / (steps - 1), shakeOffsets[i]);
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shakeOffset = value.toInt();
        layOut();
    });

    if (m_embedded) {
        // The pane's header gives way to it before anything else.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(windowBarHeight);
        setMinimumWidth(minimumBarWidth);
        setMaximumWidth(maximumBarWidth);
    }
    layOut();
}

PathBar::~PathBar()
{
    // The step coroutines hold a QPointer to the bar rather than keeping it alive, so a pending
    // one is cancelled here.
    cancelStep();
}

QSize PathBar::sizeHint() const
{
    return m_embedded ? QSize(minimumBarWidth, PathBreadcrumbs::fixedHeight) : QSize(windowBarWidth, windowBarHeight);
}

QSize PathBar::minimumSizeHint() const
{
    return m_embedded ? QSize(0, PathBreadcrumbs::fixedHeight) : QSize(minimumBarWidth, windowBarHeight);
}

// Places the crumbs and the field over the same area, both moved by the shake offset. At 520 by 32
// the crumbs get x 6, y 4 and width 508; a bar narrower than its insets gives width 0 instead of a
// negative one.
void PathBar::layOut()
{
    const int h = height();
    m_crumbs->setGeometry(crumbsInset + m_shakeOffset, (h - PathBreadcrumbs::fixedHeight) / 2,
                          std::max(0, width() - 2 * crumbsInset), PathBreadcrumbs::fixedHeight);
    const int fieldHeight = m_field->sizeHint().height();
    m_field->setGeometry(fieldInset + m_shakeOffset, (h - fieldHeight) / 2, std::max(0, width() - 2 * fieldInset),
                         fieldHeight);
}

void PathBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void PathBar::setURL(std::optional<URL> url)
{
    m_url = std::move(url);
    // A new location ends any title, otherwise rebuild would go on showing the title instead of
    // the path.
    m_title.reset();
    if (!m_isEditing)
        rebuild();
}

void PathBar::setGitRoot(std::optional<URL> root)
{
    // Roots are compared by path alone, so setting an equal root again does not recreate the
    // crumbs.
    const auto plain = [](const std::optional<URL>& url) { return url ? std::optional(url->path()) : std::nullopt; };
    const bool changed = plain(root) != plain(m_gitRoot);
    m_gitRoot = std::move(root);
    if (changed && !m_isEditing && m_url)
        rebuild();
}

void PathBar::rebuild()
{
    if (m_title) {
        // showTitle returns early when the title is unchanged and crumbs exist, so m_title is
        // cleared first to force a new button; the copy keeps the text alive past the reset.
        const Title title = *m_title;
        m_title.reset();
        showTitle(title.text, title.symbol);
        return;
    }
    if (!m_url) {
        m_crumbs->show({});
        return;
    }
    const std::vector<PathComponent> components = PathComponents::components(*m_url, 0, m_copies, m_archives, m_names, m_lookups);
    // Both sides of the later comparison are standardized, so two spellings of one folder still
    // match and the pill lands on the repository's crumb.
    const std::optional<std::string> root =
        m_gitRoot ? std::optional(m_gitRoot->lexicallyStandardized().path()) : std::nullopt;
    std::vector<PathBreadcrumbs::Step> steps;
    QPointer<PathBar> self(this);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const PathComponent& component = components[i];
        const bool last = i + 1 == components.size();
        PathBreadcrumbs::Step step;
        step.button = new CrumbButton(component.title, component.symbol, last);
        step.button->setToolTip(plainToolTip(Format::tildePath(component.url)));
        step.button->destination = component.url;
        CrumbButton* button = step.button;
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            crumbClicked(button->destination ? &*button->destination : nullptr);
        });
        if (root && *root == component.url.lexicallyStandardized().path())
            step.branch = m_branchPill;
        if (!last) {
            const QString name = component.title.isEmpty() ? displayString(component.url.lastPathComponent()) : component.title;
            // The current folder gets no chevron. The callback checks self twice, since onActivate
            // may delete the bar before go is reached.
            step.chevron = new ChevronButton(component.url, name, m_icons, [self](URL folder) {
                if (!self)
                    return;
                if (self->onActivate)
                    self->onActivate();
                if (self)
                    self->go(folder, std::nullopt);
            });
        }
        steps.push_back(step);
    }
    m_crumbs->show(std::move(steps));
}

// Shows a single crumb that activates the pane but leads nowhere. m_url is kept, and the title
// stays in charge until setURL clears it.
void PathBar::showTitle(const QString& text, const QString& symbol)
{
    if (m_isEditing)
        endEditing(false);
    const Title title {text, symbol};
    if (m_title == title && !m_crumbs->buttons().empty())
        return;
    m_title = title;
    auto* button = new CrumbButton(text, symbol, true);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (onActivate)
            onActivate();
    });
    m_crumbs->show({PathBreadcrumbs::Step {button, nullptr, nullptr}});
}

void PathBar::crumbClicked(const URL* destination)
{
    // The pointer refers to a value inside the clicked button, which onActivate may cause to be
    // destroyed, so the URL is copied before the callback runs.
    const std::optional<URL> target = destination ? std::optional(*destination) : std::nullopt;
    QPointer<PathBar> self(this);
    if (onActivate)
        onActivate();
    if (self && target)
        go(*target, std::nullopt);
}

void PathBar::go(const URL& folder, const std::optional<URL>& item)
{
    if (onNavigate)
        onNavigate(folder, item);
}

// Qt passes a press that a child ignores on to its parent, so a click on the empty part of the
// crumb row arrives here and starts editing.
void PathBar::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    QPointer<PathBar> self(this);
    if (onActivate)
        onActivate();
    if (self)
        beginEditing();
}

// Rebuilds when a folder whose names were read is the shown one or lies above it. A payload of
// another type is ignored, as is news that comes during editing or under a title.
void PathBar::namesRead(const QVariant& paths)
{
    if (m_isEditing || m_title || !m_url || !paths.canConvert<FolderNames::PathSet>())
        return;
    const std::string shown = m_url->path();
    for (const std::string& path : paths.value<FolderNames::PathSet>()) {
        // The added slash keeps matches to whole components: "/data/web" matches "/data/web/img"
        // but not "/data/website". One match is enough, as rebuild renews the whole row.
        if (shown == path || shown.starts_with(path + "/")) {
            rebuild();
            return;
        }
    }
}

} // namespace vf
