/*
 * Shows the state of the file index and of the on-device model, with buttons that act on them
 * through the callbacks of an IndexFacade. The constructor builds the sections but leaves the
 * status texts empty; refresh fills them. While the pane is visible, a timer calls refresh again
 * and again, so progress appears without any signal from the index. Dialogs open without blocking
 * and report back through slots, which also end in a refresh. Any callback may be empty, so each
 * is tested before it is called.
 */
#include "Settings/IndexSettings.h"

#include "Icons/SymbolPixmap.h"
#include "Platform/Plural.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsForm.h"
#include "Theme/SystemColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFileDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

namespace vf {

namespace {

// The title of a group box as a widget of its own, so that the title alone can be scrolled to
// and ringed. It covers the title with a little room for the ring and takes no input.
class GroupBoxTitle final : public QWidget {
public:
    explicit GroupBoxTitle(QGroupBox* box) : QWidget(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // The box, not this widget, receives the events that move its title, so they are watched
        // from here. Qt drops the filter by itself when either object is destroyed.
        box->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new width can move the title, while a new font or style can also change its size.
        if (watched == parent()
            && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange
                || event->type() == QEvent::StyleChange))
            place();
        // The event is only observed; returning true would keep it from the box itself.
        return false;
    }

private:
    // Asks the style where it draws the label, with an option filled by hand because the box's own
    // initStyleOption is protected. The result is widened by 5 pixels at each side and 2 above and
    // below, then cut to the box: a label at (8, 0) of 90×16 becomes (3, -2) of 100×20, and after
    // the cut (3, 0) of 100×18.
    void place()
    {
        auto* box = static_cast<QGroupBox*>(parentWidget());
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        setGeometry(title.adjusted(-5, -2, 5, 2).intersected(box->rect()));
    }
};

QLabel* valueLabel(const QString& text, QWidget* parent)
{
    QLabel* label = SettingsForm::plainLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

IndexSettings::IndexSettings(IndexFacade index, SettingsFocus& focus, QWidget* parent)
    : QWidget(parent), m_index(std::move(index))
{
    // The layout must be installed before the add functions run, since they fetch it back with
    // layout(). The order of those calls is the order of the sections on screen.
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(12);
    addIndex(focus);
    addAccess(focus);
    addModel();
    addSyntax(focus);
    form->addStretch(1);

    // Only prepared here; the timer runs from showEvent to hideEvent.
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &IndexSettings::refresh);
}

void IndexSettings::addIndex(SettingsFocus& focus)
{
    // The cast is unchecked and relies on the constructor having installed a QVBoxLayout.
    auto& form = *static_cast<QVBoxLayout*>(layout());
    QVBoxLayout* rows = SettingsForm::section(tr("Index", "Settings ▸ Search & Index: section about the file index"),
                                              form, this);
    m_status = valueLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("VellFiles.IndexStatus"));
    rows->addWidget(SettingsForm::labelledRow(tr("Status"), m_status, this));
    rows->addWidget(SettingsForm::labelledRow(
        tr("Covers", "Settings ▸ Search & Index: which folders the index includes"),
        valueLabel(tr("Your home folder and Applications"), this), this));

    m_rebuild = new QPushButton(tr("Rebuild Index"), this);
    m_rebuild->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No confirmation: a rebuild loses nothing, the index only reads the disk again.
    connect(m_rebuild, &QPushButton::clicked, this, [this] {
        if (m_index.rebuild)
            m_index.rebuild();
    });
    // The stretch in this holder takes up the spare width, so the button keeps its own size at the
    // right edge.
    auto* holder = new QWidget(this);
    auto* right = new QHBoxLayout(holder);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch(1);
    right->addWidget(m_rebuild);
    rows->addWidget(SettingsForm::labelledRow(tr("Rebuild"), holder, this));
    focus.mark(m_rebuild, SettingID::rebuildIndex);
}

void IndexSettings::addAccess(SettingsFocus& focus)
{
    auto& form = *static_cast<QVBoxLayout*>(layout());
    QVBoxLayout* rows = SettingsForm::section(tr("Access", "Settings ▸ Search & Index: section about Full Disk Access"),
                                              form, this);
    // Linux asks no consent for reading folders: the program always has full access, so the
    // row has no button to grant it and no caption about what is missed without it.
    auto* granted = new QWidget(this);
    auto* line = new QHBoxLayout(granted);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addStretch(1);
    // A copy of the pane's palette with only the text colour changed, so the label's other colours
    // stay as they were.
    QPalette green = palette();
    green.setColor(QPalette::WindowText, SystemColors::green());
    const QPixmap check = symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14, SystemColors::green());
    // Without the symbol the row still reads “On”; an empty label would only add spacing.
    if (!check.isNull()) {
        auto* mark = new QLabel(granted);
        mark->setPixmap(check);
        line->addWidget(mark);
    }
    QLabel* on = SettingsForm::plainLabel(tr("On", "Settings: Full Disk Access is granted"), granted);
    on->setObjectName(QStringLiteral("VellFiles.FullDiskAccessState"));
    on->setPalette(green);
    line->addWidget(on);
    QWidget* row = SettingsForm::labelledRow(tr("Full Disk Access"), granted, this);
    rows->addWidget(row);
    focus.mark(row, SettingID::fullDiskAccess);
}

// The state label stays empty and the buttons keep their initial state until the first refresh.
void IndexSettings::addModel()
{
    auto& form = *static_cast<QVBoxLayout*>(layout());
    QVBoxLayout* rows = SettingsForm::section(
        tr("On-device Model", "Settings ▸ Search & Index: section about the model that searches by meaning"), form, this);
    m_model = valueLabel(QString(), this);
    m_model->setObjectName(QStringLiteral("VellFiles.ModelState"));
    m_model->setWordWrap(true);
    rows->addWidget(SettingsForm::labelledRow(tr("Search by Meaning"), m_model, this));
    m_download = new QPushButton(tr("Download…"), this);
    m_chooseFolder = new QPushButton(tr("Choose Folder…"), this);
    connect(m_download, &QPushButton::clicked, this, &IndexSettings::askToDownload);
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] {
        // The dialog deletes itself when closed, and open() returns at once. The folder arrives
        // later through fileSelected, which a cancelled dialog doesn't emit, so cancelling changes
        // nothing.
        auto* dialog = new QFileDialog(window(), tr("Choose the Model’s Folder"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, &IndexSettings::chooseModelFolder);
        dialog->open();
    });
    auto* holder = new QWidget(this);
    auto* right = new QHBoxLayout(holder);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch(1);
    right->addWidget(m_chooseFolder);
    right->addWidget(m_download);
    rows->addWidget(SettingsForm::labelledRow(QString(), holder, this));
}

// The status is examined before the downloading flag, so a disabled or available model never reads
// as downloading. Sizes use units of 1024 with one decimal: 1572864 bytes read “1.5 MB” in an
// English locale.
QString IndexSettings::modelStateText(const OnDeviceModelFacade::State& state)
{
    const QLocale locale;
    const QString size = locale.formattedDataSize(state.bytes, 1, QLocale::DataSizeTraditionalFormat);
    switch (state.status) {
    case AIModel::Status::disabled:
        return AIModel::shortStatus(AIModel::Status::disabled);
    case AIModel::Status::available:
        if (!state.usedByIndex)
            return tr("“%1” is ready (%2); the content search uses it from the next start").arg(state.name, size);
        return tr("“%1” is ready (%2)").arg(state.name, size);
    // The remaining statuses share the texts below, where the downloading flag decides between
    // them.
    default:
        break;
    }
    if (state.downloading)
        return tr("Downloading “%1”…").arg(state.name);
    return tr("“%1” isn’t downloaded (about %2)").arg(state.name, size);
}

void IndexSettings::askToDownload()
{
    // The question needs the state for its name and size, so a download callback alone isn't
    // enough to ask.
    if (!m_index.model.download || !m_index.model.state)
        return;
    // A snapshot from the moment of the click; the text of the open box doesn't change with the
    // model.
    const OnDeviceModelFacade::State state = m_index.model.state();
    auto* box = new QMessageBox(QMessageBox::Question, tr("Download the on-device model?"),
                                tr("Download the on-device model?"), QMessageBox::Cancel, window());
    box->setObjectName(QStringLiteral("VellFiles.DownloadModel"));
    box->setInformativeText(
        tr("“%1” (about %2) comes from the Hugging Face hub and is kept in your data folder. It lets the content "
           "search find documents by meaning.")
            .arg(state.name, QLocale().formattedDataSize(state.bytes, 1, QLocale::DataSizeTraditionalFormat)));
    box->setTextFormat(Qt::PlainText);
    QPushButton* download = box->addButton(tr("Download"), QMessageBox::AcceptRole);
    box->setDefaultButton(download);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The pane is the connection's context, so the slot can't run after the pane is destroyed. The
    // slot compares the clicked button itself, so only Download starts a transfer, while Cancel or
    // Escape merely leads to the refresh.
    connect(box, &QMessageBox::finished, this, [this, box, download] {
        if (box->clickedButton() == download && m_index.model.download)
            m_index.model.download();
        refresh();
    });
    box->open();
}

void IndexSettings::chooseModelFolder(const QString& folder)
{
    if (!m_index.model.chooseFolder)
        return;
    // A returned text means refusal and is shown as the reason; an empty optional means the folder
    // was accepted.
    if (const std::optional<QString> refused = m_index.model.chooseFolder(folder)) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("The model can’t be used from this folder"),
                                    tr("The model can’t be used from this folder"), QMessageBox::Ok, window());
        box->setObjectName(QStringLiteral("VellFiles.ModelFolderRefused"));
        box->setInformativeText(*refused);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }
    // Reached after acceptance and refusal alike. After a refusal the warning is still on screen,
    // because open() didn't wait for it.
    refresh();
}

void IndexSettings::addSyntax(SettingsFocus& focus)
{
    auto& form = *static_cast<QVBoxLayout*>(layout());
    auto* box = new QGroupBox(tr("Search Syntax"), this);
    box->setObjectName(QStringLiteral("VellFiles.SearchSyntax"));
    form.addWidget(box);
    auto* lines = new QVBoxLayout(box);
    lines->setSpacing(6);

    // Examples are typed text, never translated; the double spaces part alternatives.
    const struct {
        const char* example;
        const char* description;
    } rows[] = {
        {"invoice 2026", QT_TR_NOOP("names containing all words")},
        {"ext:pdf;png  or  *.pdf", QT_TR_NOOP("file extensions")},
        {"kind:image|video|audio|doc|code|archive|app|folder", QT_TR_NOOP("kind of item")},
        {"size:>100mb  size:1mb..1gb", QT_TR_NOOP("size")},
        {"modified:today  modified:<7d  modified:2026", QT_TR_NOOP("date modified")},
        {"in:~/Documents  in:github", QT_TR_NOOP("inside a folder (path or name)")},
        {"github/acme  !draft  \"exact phrase\"", QT_TR_NOOP("folder/name, exclude a word, phrase")},
    };
    // The examples use the system's fixed-width font at 92% of the pane's size: 9.2 points beside
    // a 10-point font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() * 0.92);
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        QLabel* example = SettingsForm::plainLabel(QString::fromUtf8(row.example), box);
        example->setFont(mono);
        example->setObjectName(QStringLiteral("VellFiles.SyntaxExample"));
        // QT_TR_NOOP only marks the descriptions for the translators; the lookup happens here. A
        // description added to the table without the mark would not be collected for translation.
        QLabel* description = SettingsForm::plainLabel(tr(row.description), box);
        description->setForegroundRole(QPalette::PlaceholderText);
        description->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Wraps only where a translation is too long for the line.
        description->setWordWrap(true);
        line->addWidget(example);
        // The stretch gives the description all the width the example leaves, which puts its
        // right-aligned text at the edge of the box.
        line->addWidget(description, 1);
        lines->addLayout(line);
    }
    // The marked widget belongs to the box, which deletes it. It is created before the box has its
    // final size and follows later through the resize events.
    focus.mark(new GroupBoxTitle(box), SettingID::searchSyntax);
}

// The count has two sources: a scan reports its progress in phase.items, while a ready index uses
// itemCount. Ready with 12345 items reads “12,345 items · up to date” in an English locale. The
// other phases ignore both numbers.
QString IndexSettings::statusText(const IndexWorker::Phase& phase, std::int64_t itemCount)
{
    using Kind = IndexWorker::Phase::Kind;
    const QLocale locale;
    switch (phase.kind) {
    case Kind::scanning:
        return plural(phase.items, tr("Indexing… %1 item so far", "plural"), tr("Indexing… %1 items so far", "plural"))
            .arg(locale.toString(qlonglong(phase.items)));
    case Kind::loading:
        return tr("Loading…");
    case Kind::ready:
        return plural(itemCount, tr("%1 item · up to date", "plural"), tr("%1 items · up to date", "plural"))
            .arg(locale.toString(qlonglong(itemCount)));
    case Kind::updating:
        return tr("Updating index…");
    case Kind::unavailable:
        return tr("Index updates unavailable");
    }
    // The switch has no default, so a compiler can warn when a new kind has no text. This line
    // answers for values outside the listed kinds.
    return {};
}

// The model comes first because a missing phase callback ends the function early; in the opposite
// order the model's row would then never be filled.
void IndexSettings::refresh()
{
    if (m_index.model.state) {
        const OnDeviceModelFacade::State state = m_index.model.state();
        m_model->setText(modelStateText(state));
        // Enabled only when there is something to fetch, no transfer is running and a callback can
        // start one.
        m_download->setEnabled(state.status == AIModel::Status::modelNotReady && !state.downloading
                               && m_index.model.download);
        // Unlike Download, this stays enabled when a model is available or being downloaded, so
        // another folder can still be chosen.
        m_chooseFolder->setEnabled(state.status != AIModel::Status::disabled && m_index.model.chooseFolder);
    } else {
        m_model->setText(AIModel::shortStatus(AIModel::Status::deviceNotEligible));
        m_download->setEnabled(false);
        m_chooseFolder->setEnabled(false);
    }
    if (!m_index.phase)
        return;
    const IndexWorker::Phase phase = m_index.phase();
    const bool ready = phase.kind == IndexWorker::Phase::Kind::ready;
    // The entry count is asked for only when the index is ready, as no other phase shows it. A
    // ready index without the callback counts as 0 items.
    m_status->setText(statusText(phase, ready && m_index.itemCount ? m_index.itemCount() : 0));
}

// The timer fires for the first time only after a full interval, so an immediate refresh keeps old
// or empty texts from showing until then.
void IndexSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_poll.start();
}

// A hidden pane asks the index and the model nothing; the next showEvent catches up and starts the
// timer again.
void IndexSettings::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll.stop();
}

} // namespace vf
