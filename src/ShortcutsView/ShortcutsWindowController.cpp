/*
 * Runs the searchable shortcuts window. The constructor builds the search field and scroll area
 * once; after that rebuild() replaces the whole list whenever the search text or the stored
 * shortcuts change. It filters the fixed table from shortcutSections() and makes a ShortcutRow for
 * each entry kept, with the caps that liveKeys() gets from the store. Matching uses the table's
 * default caps, while the row shows the current ones.
 */
#include "ShortcutsView/ShortcutsWindowController.h"

#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Platform/NotificationCenter.h"
#include "ShortcutsView/ShortcutReference.h"
#include "ShortcutsView/ShortcutRow.h"
#include "Theme/SystemColors.h"
#include "ThemeView/ThemeStyleView.h"
#include "WindowSheets/FrameAutosave.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vf {

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("ShortcutsWindowController", text);
}

// Cuts spaces and tabs from both ends and lowers the case: "  Copy " becomes "copy". Text made of
// blanks alone leaves begin equal to end and gives an empty query, which keeps the whole table.
QString trimmedQuery(const QString& filter)
{
    qsizetype begin = 0;
    qsizetype end = filter.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(filter[begin]))
        ++begin;
    while (end > begin && blank(filter[end - 1]))
        --end;
    return filter.mid(begin, end - begin).toLower();
}

// The combination's caps in the order its shown text has them.
QStringList capsOf(const ShortcutStore::Combo& combo)
{
    // Bits outside flagMask are dropped before the tests. With command and shift set, the result
    // is Ctrl, Shift and then the key's name.
    const std::uint64_t flags = combo.modifiers & ShortcutStore::flagMask;
    QStringList caps;
    if (flags & VellFilesCommand::control)
        caps << QStringLiteral("Meta");
    if (flags & VellFilesCommand::command)
        caps << QStringLiteral("Ctrl");
    if (flags & VellFilesCommand::option)
        caps << QStringLiteral("Alt");
    if (flags & VellFilesCommand::shift)
        caps << QStringLiteral("Shift");
    caps << ShortcutStore::Combo::keyName(combo.key);
    return caps;
}

} // namespace

// The store and the notification center are taken by reference, and the store is read again at
// each rebuild, so it must outlive this object. The widgets have to exist before the first
// rebuild(), which fills m_list and puts its rows in m_content.
ShortcutsWindowController::ShortcutsWindowController(const ShortcutStore& store, NotificationCenter& notifications,
                                                     UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_window(new QWidget(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("shortcutsWindow"));
    m_window->setWindowTitle(tr("Keyboard Shortcuts"));
    m_window->resize(contentSize);
    m_window->setMinimumSize(minimumSize);

    m_search = new QLineEdit(m_window);
    m_search->setPlaceholderText(tr("Search shortcuts"));
    m_search->setClearButtonEnabled(true);
    m_search->setProperty(ThemeStyleView::searchFieldProperty, true);

    // Made without a parent because setWidget() below takes ownership of it.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("shortcutsList"));
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(22, 4, 22, 22);
    m_list->setSpacing(0);
    m_list->setAlignment(Qt::AlignTop);

    auto* scroll = new QScrollArea(m_window);
    scroll->setFrameShape(QFrame::NoFrame);
    // Rows shorten their text to fit the width, so sideways scrolling is not needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_content);
    // After setWidget, which turns filling on.
    m_content->setAutoFillBackground(false);

    // The theme paints the background; the list and its scroll area let it show through.
    auto* background = new QWidget(m_window);
    background->setObjectName(QStringLiteral("shortcutsBackground"));
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);
    auto* field = new QHBoxLayout;
    field->setContentsMargins(22, 0, 22, 0);
    field->addWidget(m_search);
    layout->addLayout(field);
    layout->addWidget(scroll, 1);
    auto* window = new QVBoxLayout(m_window);
    window->setContentsMargins(0, 0, 0, 0);
    window->addWidget(background);
    ThemeStyleView::bind(*background, ThemeSurfaceRole::content);
    ThemeStyleView::bindWindow(*m_window);

    // Without defaults m_frame stays null and no frame is kept.
    if (defaults)
        m_frame = new FrameAutosave(*m_window, QString::fromLatin1(frameAutosaveName), *defaults);

    // Typing rebuilds with the new text. The notification below carries no text, so its handler
    // reads the field again and the user's filter survives a shortcut change.
    connect(m_search, &QLineEdit::textChanged, this, &ShortcutsWindowController::rebuild);
    rebuild(QString());
    notifications.observe(QString::fromLatin1(ShortcutStore::shortcutsChanged), this,
                          [this](const Notification&) { rebuild(m_search->text()); });
}

ShortcutsWindowController::~ShortcutsWindowController()
{
    // The window has no parent to delete it. If it is already gone, the QPointer is null and the
    // delete does nothing.
    delete m_window;
}

void ShortcutsWindowController::show()
{
    if (!m_window->isVisible())
        FrameAutosave::centre(*m_window);
    m_window->show();
    // show() does nothing for a window that is already visible, so raising and activating bring it
    // forward from behind others.
    m_window->raise();
    m_window->activateWindow();
    m_search->setFocus(Qt::OtherFocusReason);
}

// Translates default caps into current ones. If the command for Ctrl+K now has Ctrl+Shift and
// another key, the caps become Ctrl, Shift and that key's name.
QStringList ShortcutsWindowController::liveKeys(const QStringList& keys, const ShortcutStore& store)
{
    QString display = keys.join(QLatin1Char('+'));
    // The table draws minus as U+2212, while the lookup text uses the ASCII hyphen.
    display.replace(QChar(0x2212), QLatin1Char('-'));
    const std::optional<ShortcutStore::Combo> now = store.liveCombo(display);
    // An unmoved shortcut returns the caps it came with, not rebuilt ones, so the typographic
    // minus is kept.
    if (!now || now->display() == display)
        return keys;
    // A combination with an empty key means the command exists but has no shortcut; that differs
    // from no result at all.
    if (now->key.isEmpty())
        return {QStringLiteral("\u2014")};
    return capsOf(*now);
}

// Clears the list and fills it again from the table. The old rows are deleted at once, so a
// pointer to a row or header must not be held across a call.
void ShortcutsWindowController::rebuild(const QString& filter)
{
    // takeAt() passes on the layout item but not its widget, so both are deleted. Spacers have a
    // null widget, and deleting null is harmless.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString query = trimmedQuery(filter);
    for (const ShortcutSection& section : shortcutSections()) {
        std::vector<std::pair<const Shortcut*, QString>> kept;
        // A query found in the title keeps the whole section: "find" lists all of Find, whatever
        // its entries say.
        const bool titleMatches = section.title.toLower().contains(query);
        // Caps are joined with spaces for the search, so "shift g" matches the caps Ctrl, Shift,
        // G, while "shift+g" does not.
        for (const Shortcut& entry : section.entries) {
            QString text = translated(entry.action);
            // The stored caps, never the ones in effect: a moved shortcut is found by its default.
            if (query.isEmpty() || titleMatches || text.toLower().contains(query)
                || entry.keys.join(QLatin1Char(' ')).toLower().contains(query))
                kept.emplace_back(&entry, std::move(text));
        }
        if (kept.empty())
            continue;
        // Spacing goes between sections, so the first one shown gets none above it, even when
        // earlier sections were filtered out.
        if (m_list->count() > 0)
            m_list->addSpacing(sectionSpacing);
        auto* header = new QLabel(section.title, m_content);
        header->setTextFormat(Qt::PlainText);
        QFont font = header->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        m_list->addWidget(header);
        m_list->addSpacing(headerSpacing);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i > 0)
                m_list->addSpacing(rowSpacing);
            m_list->addWidget(new ShortcutRow(liveKeys(kept[i].first->keys, m_store), kept[i].second, m_content));
        }
    }
    // Spacers count as items too, so zero means that no section was kept.
    if (m_list->count() == 0) {
        auto* none = new QLabel(tr("No shortcuts match \u201C") + filter + QStringLiteral("\u201D."), m_content);
        none->setObjectName(QStringLiteral("noShortcuts"));
        // The message repeats what the user typed, so plain text keeps typed markup from being
        // rendered.
        none->setTextFormat(Qt::PlainText);
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
        none->setPalette(palette);
        m_list->addWidget(none);
    }
}

} // namespace vf
