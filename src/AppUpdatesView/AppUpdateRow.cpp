/*
 * Builds one row in a checking state and later turns a check's result into a sentence, a symbol
 * and up to two buttons. setDetails fills in the facts that were read, and showResult then picks
 * the wording and stores what the buttons will do: performAction runs the stored function,
 * openNotes uses the stored page or text. Each showResult starts by clearing what an earlier one
 * left. The accessible name is built from the name and the status text, so it is refreshed after
 * either changes.
 */
#include "AppUpdatesView/AppUpdateRow.h"

#include "Icons/SymbolPixmap.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/SheetFont.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vf {

namespace {

// A version that gives way before the buttons do: it asks for the room of its whole text, takes
// less when the row has no more, and then shows its start and end around "…" (builds differ at
// the end as often as at the start), the whole of it in the tool tip.
class VersionLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The size hint depends on m_version rather than on the text shown, so the layout has to be
    // told of the change. fit() also runs here because an unchanged width brings no resize event.
    void setVersion(const QString& version, const QString& tip)
    {
        m_version = version;
        m_tip = tip;
        updateGeometry();
        fit();
    }
    QSize sizeHint() const override
    {
        // One pixel more than the measured advance, so a label that gets its full hint has room
        // for the unshortened text.
        return {fontMetrics().horizontalAdvance(m_version) + 1, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const QString shown = fontMetrics().elidedText(m_version, Qt::ElideMiddle, width());
        // QLabel::setText makes the layout work again, which can resize the label and come back
        // here; setting only a changed text ends that circle.
        if (shown != text())
            setText(shown);
        // A version shown whole has just the tip, such as "Build 45". A shortened one has the full
        // version, followed by the tip on a second line if there is one.
        const bool whole = shown == m_version;
        setToolTip(whole ? m_tip : m_tip.isEmpty() ? m_version : m_version + QLatin1Char('\n') + m_tip);
    }

    QString m_version;
    QString m_tip;
};

constexpr int kIconSize = 32;
constexpr int kSymbolSize = 14;

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("AppUpdateRow", text, comment);
}

QColor faded(const QPalette& palette, double alpha)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(float(alpha));
    return colour;
}

// Starts hidden and at its natural size; showResult decides whether it appears.
QPushButton* smallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFont(sheetFont(11));
    // Return belongs to the sheet's Done.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->hide();
    return button;
}

// Decides between launching and revealing: a desktop entry is started, another file is only shown
// in its folder.
bool isDesktopEntry(const URL& url)
{
    return displayString(url.pathExtension()) == u"desktop";
}

} // namespace

AppUpdateRow::AppUpdateRow(const URL& url, QWidget* parent)
    : QWidget(parent)
    , m_url(url)
    , m_icon(new QLabel(this))
    , m_nameLabel(new QLabel(this))
    , m_version(new VersionLabel(this))
    , m_status(new QLabel(this))
    , m_symbol(new QLabel(this))
    , m_spinner(new BusyIndicator(this))
    , m_action(smallButton(this))
    , m_notes(smallButton(this))
{
    // A provisional name until setDetails: "Tool-1.2.AppImage" gives "Tool-1.2", as only the last
    // dot counts. A name without a dot, or with its only dot in front, stays whole.
    const std::string file = url.lastPathComponent();
    const std::size_t dot = file.rfind('.');
    m_name = displayString(dot == std::string::npos || dot == 0 ? file : file.substr(0, dot));
    setFixedHeight(rowHeight);

    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(kIconSize, kIconSize));
    // Names, versions and failure sentences can hold text from elsewhere; plain text keeps QLabel
    // from reading it as markup.
    for (QLabel* label : {m_nameLabel, m_version, m_status})
        label->setTextFormat(Qt::PlainText);
    m_nameLabel->setFont(sheetFont(13, QFont::DemiBold));
    m_nameLabel->setText(m_name);
    m_nameLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont digits = sheetFont(11);
    digits.setStyleHint(QFont::Monospace);
    m_version->setFont(digits);
    QPalette tertiary = m_version->palette();
    tertiary.setColor(QPalette::WindowText, faded(palette(), 0.4));
    m_version->setPalette(tertiary);
    m_status->setFont(sheetFont(11.5));
    m_status->setWordWrap(true);
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, faded(palette(), 0.65));
    m_status->setPalette(secondary);
    // Room for two lines of the sentence; set() puts the whole of it in the tool tip.
    m_status->setMaximumHeight(2 * m_status->fontMetrics().lineSpacing() + 2);
    // With its width hint ignored, a long sentence wraps in the space left over instead of pushing
    // the buttons out of the row.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_symbol->setFixedWidth(kSymbolSize);
    // The spinner holds this place while checking; showResult swaps the two.
    m_symbol->hide();
    m_notes->setText(localized("What’s New", "Button: read about an app's new version"));

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(m_nameLabel);
    first->addWidget(m_version, 0, Qt::AlignBottom);
    first->addStretch(1);
    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    second->addWidget(m_spinner, 0, Qt::AlignTop);
    second->addWidget(m_symbol, 0, Qt::AlignTop);
    second->addWidget(m_status, 1, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // This stretch and the one at the end keep the two lines centred in the fixed row height.
    text->addStretch(1);
    text->addLayout(first);
    text->addLayout(second);
    text->addStretch(1);

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(2, 0, 2, 0);
    line->setSpacing(0);
    line->addWidget(m_icon, 0, Qt::AlignVCenter);
    line->addSpacing(10);
    line->addLayout(text, 1);
    line->addSpacing(10);
    line->addWidget(m_notes, 0, Qt::AlignVCenter);
    line->addSpacing(6);
    line->addWidget(m_action, 0, Qt::AlignVCenter);

    // Connected once for the row's life. What a click does changes with m_perform, so results
    // never need to reconnect the buttons.
    connect(m_action, &QPushButton::clicked, this, &AppUpdateRow::performAction);
    connect(m_notes, &QPushButton::clicked, this, &AppUpdateRow::openNotes);

    m_spinner->start();
    m_status->setText(localized("Checking…", "App Updates: one app is being checked"));
    updateAccessibleName();
}

// Replaces the provisional name and shows the installed version; the status is left alone, so a
// running check still says so. An unknown version leaves the label empty.
void AppUpdateRow::setDetails(const InstalledApp& app)
{
    m_name = app.name;
    m_nameLabel->setText(m_name);
    // The header knows only a QLabel, as VersionLabel is private to this source. The cast holds
    // because the constructor always creates a VersionLabel here.
    static_cast<VersionLabel*>(m_version)->setVersion(
        app.version.value_or(QString()),
        app.build ? localized("Build %1", "Tooltip: an app's build number").arg(*app.build) : QString());
    updateAccessibleName();
}

void AppUpdateRow::setIcon(const QIcon& icon)
{
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(kIconSize, kIconSize));
}

// Changes the sentence and its symbol together, so they cannot disagree. It leaves the accessible
// name to showResult, which refreshes it at the end.
void AppUpdateRow::set(const QString& sentence, const QString& symbol, const QColor& tint)
{
    m_status->setText(sentence);
    m_status->setToolTip(sentence);
    m_symbolName = symbol;
    m_symbol->setPixmap(symbolPixmap(symbol, 11, tint));
}

// Turns one result into the row's final state. The cases fill `title` and `perform` together; a
// case that leaves both empty ends with no action button.
void AppUpdateRow::showResult(const AppUpdateResult& result, const InstalledApp& app, const Openers& openers)
{
    m_spinner->stop();
    m_spinner->hide();
    m_symbol->show();
    m_notes->hide();
    // The page and the text are cleared together, since openNotes prefers a valid page and an old
    // one would hide newer notes.
    m_notesPage = QUrl();
    m_notesText.clear();
    m_notesVersion.clear();
    m_action->setToolTip(QString());
    m_openPage = openers.openPage;

    const QColor secondary = faded(palette(), 0.65);
    const QColor green(0x2e, 0xa0, 0x43);
    const QColor orange(0xe8, 0x80, 0x0c);
    QString title;
    std::function<void()> perform;
    const URL url = m_url;
    const auto open = [&] {
        title = localized("Open");
        // The outer lambda runs only inside this call and may hold references. The stored function
        // runs at a later click, so it takes its own copies of the opener and the address.
        perform = isDesktopEntry(url) ? std::function<void()>([launch = openers.launch, url] { launch(url); })
                                      : std::function<void()>([reveal = openers.reveal, url] { reveal(url); });
    };
    // The software centre's page of the application, when the desktop has one.
    const auto store = [&] {
        // Without a software centre the title stays empty, and so the button stays hidden.
        if (!openers.softwareCentre)
            return;
        // A Flatpak application is named by its Flatpak id, others by their desktop id.
        const QString id = app.source.kind() == InstalledApp::Source::Case::flatpak ? app.source.flatpakID()
                                                                                  : app.bundleID.value_or(QString());
        title = openers.softwareCentre->name;
        // Without an authority, so the id keeps its letter case (a URL's host would be lowercased).
        const QUrl address(QStringLiteral("appstream:") + id);
        perform = [opener = openers.softwareCentre->open, address] { opener(address); };
    };

    switch (result.kind()) {
    case AppUpdateResult::Case::available: {
        // The wording follows what is known: with 2.1 offered and 2.0 installed it is "Version 2.1
        // is available (you have 2.0)." Both numbers go into one arg() call, so a placeholder
        // inside a version is not replaced in turn.
        QString sentence;
        if (result.version().isEmpty())
            sentence = localized("An update is available.", "App Updates: the new version's number is not known");
        else if (app.version)
            sentence = localized("Version %1 is available (you have %2).", "App Updates").arg(result.version(), *app.version);
        else
            sentence = localized("Version %1 is available.").arg(result.version());
        set(sentence, QStringLiteral("arrow.down.circle.fill"), palette().color(QPalette::Highlight));
        // Flatpak and system packages are updated through the software centre, and their notes
        // come as text. The other sources lead to the application itself and, when known, to a
        // release page.
        const InstalledApp::Source::Case source = app.source.kind();
        if (source == InstalledApp::Source::Case::flatpak || source == InstalledApp::Source::Case::systemPackage) {
            store();
            if (!result.notes().isEmpty()) {
                m_notesText = result.notes();
                m_notesVersion = result.version();
                m_notes->show();
            }
        } else {
            open();
            // Revealing a file does not start its update, so only a launched application gets the hint.
            if (isDesktopEntry(url))
                m_action->setToolTip(localized("Open %1, then choose Check for Updates to install it",
                                               "Tooltip; the placeholder is an app's name")
                                         .arg(m_name));
            if (result.page().isValid()) {
                m_notesPage = result.page();
                m_notes->show();
            }
        }
        break;
    }
    case AppUpdateResult::Case::itself:
        set(result.hasUpdater() ? localized("Has its own updater: open it and choose Check for Updates.")
                                : localized("VellFiles can’t tell how it’s updated."),
            QStringLiteral("arrow.triangle.2.circlepath"), secondary);
        open();
        break;
    case AppUpdateResult::Case::failed:
        set(result.failure(), QStringLiteral("exclamationmark.triangle.fill"), orange);
        // An application whose information could not be read gets the failure sentence without a
        // button to open it.
        if (app.source.kind() != InstalledApp::Source::Case::unreadable)
            open();
        break;
    case AppUpdateResult::Case::upToDate:
        set(localized("Up to date", "App Updates: no newer version"), QStringLiteral("checkmark.circle.fill"), green);
        break;
    case AppUpdateResult::Case::withSystem:
        set(localized("Updated with the system’s packages."), QStringLiteral("gearshape.fill"), secondary);
        store();
        break;
    }

    // Assigned even when empty, so that an action from an earlier result does not survive.
    m_perform = std::move(perform);
    m_action->setText(title);
    m_action->setVisible(!title.isEmpty());
    updateAccessibleName();
}

// Callable while no action is set, as during the check; calling an empty std::function would
// throw.
void AppUpdateRow::performAction()
{
    if (m_perform)
        m_perform();
}

// A release page goes to the browser and ends here; otherwise the notes text is shown. With
// neither, nothing happens.
void AppUpdateRow::openNotes()
{
    if (m_notesPage.isValid() && m_openPage) {
        m_openPage(m_notesPage);
        return;
    }
    if (m_notesText.isEmpty())
        return;
    // Built at the first use and kept: closing only hides it, so the pointer stays valid, and the
    // row owns it as its parent.
    if (!m_notesWindow) {
        m_notesWindow = new QDialog(this);
        m_notesWindow->setWindowModality(Qt::WindowModal);
        m_notesWindow->resize(440, 320);
        auto* heading = new QLabel(m_notesWindow);
        heading->setObjectName(QStringLiteral("heading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(sheetFont(13, QFont::DemiBold));
        auto* text = new QPlainTextEdit(m_notesWindow);
        text->setReadOnly(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_notesWindow);
        // The Close button has the reject role, so it is heard through rejected().
        connect(buttons, &QDialogButtonBox::rejected, m_notesWindow, &QDialog::close);
        auto* stack = new QVBoxLayout(m_notesWindow);
        stack->addWidget(heading);
        stack->addWidget(text, 1);
        stack->addWidget(buttons);
    }
    // Title, heading and text are filled at each opening, since the row may have a newer result
    // than when the window was built.
    m_notesWindow->setWindowTitle(localized("What’s New in %1", "Window title; the placeholder is an app's name").arg(m_name));
    m_notesWindow->findChild<QLabel*>(QStringLiteral("heading"))
        ->setText(m_notesVersion.isEmpty()
                      ? m_name
                      : localized("%1 %2", "An app's name and the new version's number").arg(m_name, m_notesVersion));
    m_notesWindow->findChild<QPlainTextEdit*>()->setPlainText(m_notesText);
    // Showing does nothing for a window already open; raising brings that one to the front.
    m_notesWindow->show();
    m_notesWindow->raise();
}

// Gives, for example, "Files, Up to date". It reads the status label, so the sentence has to be
// set first.
void AppUpdateRow::updateAccessibleName()
{
    setAccessibleName(m_name + QStringLiteral(", ") + m_status->text());
}

} // namespace vf
