/*
 * Ranks rows for the typed text and shows them in a panel over the window. Each edit of the field
 * goes to PaletteRanker::setText(), which cancels the previous run, ranks the source and publishes
 * at once, then starts the slower look-ups under a new cancel token. Their rows come back through
 * merge() and are published again. publish() calls onChange, which refills the list; list rows and
 * ranked() share their indices, and runRow() depends on that.
 */
#include "WindowView/CommandPalette.h"

#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Support/Fuzzy.h"
#include "Support/OwnThread.h"
#include "WindowView/TypedText.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace vf {

namespace {

// The ranker and the palette have no Q_OBJECT, so tr() in them would look texts up under QObject's
// context.
QString localized(const char* text)
{
    return QCoreApplication::translate("CommandPalette", text);
}

} // namespace

QString PaletteItem::label(Kind kind)
{
    switch (kind) {
    case Kind::file:
        return localized("Here");
    case Kind::folder:
        return localized("Folder");
    case Kind::workspace:
        return localized("Workspace");
    case Kind::setting:
        return localized("Settings");
    case Kind::action:
    case Kind::path:
    case Kind::match:
    case Kind::app:
        break;
    }
    // An empty label makes fill() leave out the separator too.
    return {};
}

PaletteRanker::PaletteRanker()
{
    m_lateTimer.setSingleShot(true);
    m_lateTimer.setInterval(lateDelayMilliseconds);
    connect(&m_lateTimer, &QTimer::timeout, this, [this] {
        // The timer reads the query and the run as they are when it fires; setText() stops it
        // before changing either.
        if (lateItems && m_run)
            spawn(askLate(QPointer(this), lateItems, m_query, m_run->token()), "PaletteRanker.lateItems");
    });
}

PaletteRanker::~PaletteRanker()
{
    cancel();
}

void PaletteRanker::setSource(std::vector<PaletteItem> items)
{
    m_source = std::move(items);
    // Empty text cancels what is running and publishes the new rows in their given order.
    setText(QString());
}

void PaletteRanker::cancel()
{
    m_lateTimer.stop();
    if (m_run) {
        m_run->cancel();
        m_run.reset();
    }
}


void PaletteRanker::setText(const QString& text)
{
    // Comes first, so that rows found for the previous text can't be merged into this one.
    cancel();
    m_query = trimmedTypedText(text);
    m_scored.clear();
    if (m_query.isEmpty()) {
        // Without text the rows keep the order they were given in.
        for (const PaletteItem& item : m_source)
            m_scored.push_back({item, 0});
        publish();
        // No run is started for empty text, so it gets neither a path check nor late rows.
        return;
    }
    for (const PaletteItem& item : m_source) {
        if (const std::optional<int> s = score(item, m_query))
            m_scored.push_back({item, *s});
    }
    // Stable, so rows of equal score keep the order of the source.
    std::stable_sort(m_scored.begin(), m_scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    publish();
    CancelSource& run = m_run.emplace();
    if (goToPath) {
        if (const std::optional<URL> url = typedPath(m_query))
            spawn(checkPath(QPointer(this), m_query, *url, run.token()), "PaletteRanker.checkPath");
    }
    if (lateItems)
        m_lateTimer.start();
}

// A title match wins outright, even where a keyword would score higher. With a match score of 40
// and a boost of 5, a title gives 45, while a keyword gives 5 + 20 - 10 = 15. Keywords are tried
// in order and the first match decides, not the best.
std::optional<int> PaletteRanker::score(const PaletteItem& item, const QString& text)
{
    if (const auto match = Fuzzy::match(text, item.title))
        return match->score + item.boost;
    if (item.kind == PaletteItem::Kind::folder) {
        if (const auto match = Fuzzy::match(text, item.subtitle))
            return item.boost + match->score / 2 - 10;
    }
    for (const QString& keyword : item.keywords) {
        if (const auto match = Fuzzy::match(text, keyword))
            return item.boost + match->score / 2 - 10;
    }
    return std::nullopt;
}

std::optional<URL> PaletteRanker::typedPath(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.startsWith('/'))
        return URL::fileURL(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Only the user's own home is expanded: "~/a" becomes the home folder plus "/a", while
    // "~name/a" gives no URL.
    if (bytes == "~" || bytes.startsWith("~/")) {
        const std::string path = Account::homeFolder() + std::string(bytes.constData() + 1, std::size_t(bytes.size() - 1));
        return URL::fileURL(path);
    }
    return std::nullopt;
}

// Static and given its arguments by value: they live in the coroutine's frame, and the QPointer
// tells whether the ranker is still there after the wait.
QCoro::Task<void> PaletteRanker::checkPath(QPointer<PaletteRanker> self, QString text, URL url, CancelToken token)
{
    // Runs off the main thread, since stat() can block on a slow volume. It follows links, so a
    // link to a folder counts as a folder.
    auto look = [url]() -> std::optional<bool> {
        struct stat status {};
        if (::stat(url.path().c_str(), &status) != 0)
            return std::nullopt;
        return S_ISDIR(status.st_mode);
    };
    // The outer optional is empty when the look was cancelled, the inner one when stat() failed;
    // the bool inside says whether it is a folder.
    const std::optional<std::optional<bool>> isFolder = co_await OwnThread::runUnlessCancelled(token, std::move(look));
    if (!self || token.isCancelled() || !isFolder || !*isFolder || self->m_query != text || !self->goToPath)
        co_return;
    PaletteItem row;
    row.kind = PaletteItem::Kind::path;
    row.title = Format::tildePath(url);
    row.subtitle = **isFolder ? localized("Open folder") : localized("Reveal file");
    row.url = url;
    // Puts the typed path above rows scoring less, and so ahead of a lower-scored row for the same
    // location, which publish() then drops.
    row.fixedScore = 1000;
    row.run = [go = self->goToPath, url] { go(url); };
    self->merge({std::move(row)});
}

// Holding `late` by value keeps the callable alive while its task is suspended.
QCoro::Task<void> PaletteRanker::askLate(QPointer<PaletteRanker> self, LateItems late, QString text, CancelToken token)
{
    std::vector<PaletteItem> rows = co_await late(text, token);
    if (!self || token.isCancelled() || self->m_query != text)
        co_return;
    self->merge(std::move(rows));
}

// Works on all scored rows, not just the published ones, so a row cut off by the limit is still
// compared. New rows go at the end before the stable sort and thus land below earlier rows of
// equal score; a row without a fixed score counts as 0.
void PaletteRanker::merge(std::vector<PaletteItem> items)
{
    if (items.empty())
        return;
    for (PaletteItem& item : items) {
        const int score = item.fixedScore.value_or(0);
        m_scored.push_back({std::move(item), score});
    }
    std::stable_sort(m_scored.begin(), m_scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    publish();
}

void PaletteRanker::publish()
{
    std::vector<PaletteItem> rows;
    std::set<std::string> paths;
    for (const Scored& scored : m_scored) {
        if (rows.size() >= rowLimit)
            break;
        // The rows come best first, so of two with the same standardized path the lower one is
        // dropped. Rows without a URL are never dropped as repeats.
        if (scored.item.url && !paths.insert(scored.item.url->lexicallyStandardized().path()).second)
            continue;
        rows.push_back(scored.item);
    }
    // Set before onChange, because the palette's fill() reads ranked().
    m_ranked = std::move(rows);
    if (onChange)
        onChange();
}

CommandPalette::CommandPalette()
{
    m_ranker.onChange = [this] { fill(); };
}

CommandPalette::~CommandPalette()
{
    // The panel belongs to the window, not to the palette. If the window went first, the pointer
    // is null and nothing is deleted.
    delete m_panel.data();
}

void CommandPalette::show(QWidget* window, std::vector<PaletteItem> items)
{
    if (!window)
        return;
    // Null on the first call, and again if the window that held the panel was destroyed.
    if (!m_panel) {
        m_panel = new QFrame(window);
        m_panel->setObjectName(QStringLiteral("commandPalette"));
        m_panel->setFrameShape(QFrame::StyledPanel);
        m_panel->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(m_panel);
        m_field = new QLineEdit(m_panel);
        m_field->setPlaceholderText(localized("Search commands, folders and files"));
        m_field->installEventFilter(this);
        m_list = new QListWidget(m_panel);
        // Clicking a row leaves the keyboard with the field, whose event filter handles the keys.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setUniformItemSizes(true);
        layout->addWidget(m_field);
        layout->addWidget(m_list);
        connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_ranker.setText(text); });
        connect(m_list, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { runRow(m_list->row(item)); });
    } else if (m_panel->parentWidget() != window) {
        m_panel->setParent(window);
    }
    {
        // Otherwise clearing would rank the previous rows once more just before setSource()
        // replaces them.
        const QSignalBlocker quiet(m_field);
        m_field->clear();
    }
    m_ranker.setSource(std::move(items));
    // When the palette is shown again while it has the focus, the widget remembered earlier is
    // kept.
    if (QWidget* focused = window->focusWidget(); focused && !m_panel->isAncestorOf(focused))
        m_returnFocus = focused;
    place();
    m_panel->show();
    m_panel->raise();
    m_field->setFocus(Qt::PopupFocusReason);
}

// A window of 1000 × 700 gives a panel of 640 × 420 at x = 180; one of 500 × 400 gives 460 × 320
// at x = 20.
void CommandPalette::place()
{
    QWidget* window = m_panel->parentWidget();
    const int width = std::min(640, std::max(320, window->width() - 40));
    const int height = std::min(420, std::max(200, window->height() - 80));
    m_panel->setGeometry((window->width() - width) / 2, 40, width, height);
}

void CommandPalette::close()
{
    m_ranker.cancel();
    if (!m_panel)
        return;
    QWidget* window = m_panel->parentWidget();
    // Must be found out before hide(), which moves the focus away.
    const bool hadKeyboard = window && m_panel->isAncestorOf(window->focusWidget());
    m_panel->hide();
    // Hiding the field leaves the window's keyboard focus on nothing (or wherever the focus chain
    // leads): it goes back where it was, so the window's keys and a later sheet's return find it.
    if (hadKeyboard && m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::PopupFocusReason);
}

bool CommandPalette::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void CommandPalette::fill()
{
    // The ranker can publish before the first show() has made the list.
    if (!m_list)
        return;
    m_list->clear();
    const std::vector<PaletteItem>& ranked = m_ranker.ranked();
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        const PaletteItem& row = ranked[i];
        QString text = row.title;
        if (const QString label = PaletteItem::label(row.kind); !label.isEmpty())
            text += QStringLiteral("  ·  ") + label;
        if (!row.subtitle.isEmpty())
            text += QStringLiteral("  —  ") + row.subtitle;
        if (row.shortcut && !row.shortcut->isEmpty())
            text += QStringLiteral("    ") + *row.shortcut;
        auto* item = new QListWidgetItem(row.icon, text, m_list);
        item->setToolTip(row.title);
    }
    // Each refill selects the top row, also when late rows arrive, so Return runs the best match.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void CommandPalette::runRow(std::optional<int> row)
{
    const int index = row.value_or(m_list ? m_list->currentRow() : -1);
    const std::vector<PaletteItem>& ranked = m_ranker.ranked();
    if (index < 0 || std::size_t(index) >= ranked.size())
        return;
    // Copied, since the action may give the palette new rows while it runs. Closing comes first,
    // so the focus is back before the action starts.
    const std::function<void()> action = ranked[std::size_t(index)].run;
    close();
    if (action)
        action();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the field reports events while it is destroyed, when it is no longer a field.
    if (event->type() != QEvent::KeyPress || watched != m_field)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runRow();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (m_list && m_list->count() > 0) {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            // Stops at the first and last row rather than wrapping round.
            m_list->setCurrentRow(std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1));
        }
        return true;
    default:
        return false;
    }
}

} // namespace vf
