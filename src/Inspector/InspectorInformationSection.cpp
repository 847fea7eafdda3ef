/*
 * Fills the title, subtitle and Information rows from one item or from a selection, and holds the
 * Media rows for others to fill. showItem() writes its texts at once; showSelection() puts up
 * interim texts, starts the summer, and showSelectionSizes() replaces them when sizes arrive.
 * These paths share the labels and go through showRows(), which also shows or hides the holder.
 * The rows stand directly in the column until makeCards() wraps them, and holder() hides that
 * difference from the other methods. The summer writes to the same labels, so stopSumming()
 * belongs before a switch away from a selection.
 */
#include "Inspector/InspectorInformationSection.h"

#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorRows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vf {

namespace {

QLabel* label(QWidget* parent)
{
    auto* made = new QLabel(parent);
    // File names end up here: as plain text, a name such as "<b>a</b>" appears as it is spelled
    // instead of being read as markup.
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignHCenter);
    made->setWordWrap(true);
    return made;
}

} // namespace

// The order of the calls on `column` is the order on screen: title, subtitle, Information rows,
// Media rows. The labels and rows belong to `parent`, the summer to this object.
InspectorInformationSection::InspectorInformationSection(InspectorInformationHost& host,
                                                         InspectorSelectionSummer::Read readSelectionSizes,
                                                         QVBoxLayout& column, QWidget* parent)
    : m_host(host)
    , m_parent(parent)
    , m_title(label(parent))
    , m_subtitle(label(parent))
    , m_rows(new InspectorRows(parent))
    , m_mediaRows(new InspectorRows(parent))
    , m_summer(new InspectorSelectionSummer(std::move(readSelectionSizes), this))
{
    QFont title = m_title->font();
    title.setBold(true);
    m_title->setFont(title);
    column.addWidget(m_title);
    column.addSpacing(2);
    column.addWidget(m_subtitle);
    column.addSpacing(14);
    column.addWidget(m_rows);
    // Nothing has filled these rows yet; setMediaVisible() brings them up.
    m_mediaRows->hide();
    column.addWidget(m_mediaRows);
}

InspectorInformationSection::~InspectorInformationSection() = default;

QWidget* InspectorInformationSection::holder() const
{
    return m_card ? static_cast<QWidget*>(m_card) : m_rows;
}

void InspectorInformationSection::makeCards(UserDefaults& defaults)
{
    if (m_card)
        return;
    // The cast is unchecked: the parent's layout must be the QVBoxLayout that was given to the
    // constructor as `column`.
    auto* layout = static_cast<QVBoxLayout*>(m_parent->layout());
    // Read while the rows still stand in the column, so that the card takes over their place.
    const int at = layout->indexOf(m_rows);
    m_card = new InspectorCard(QStringLiteral("info"), QCoreApplication::translate("InspectorViewController", "Information"),
                               QStringLiteral("info.circle"), m_rows, nullptr, defaults, m_parent);
    m_card->setAccessibleName(QCoreApplication::translate("InspectorViewController", "Information"));
    layout->insertWidget(at, m_card);
    // Until now hiding was done on the rows themselves. From here holder() is the card, so rows
    // left hidden would stay missing inside a visible card.
    m_rows->show();
    // Rows filled before the cards were made keep showing; without rows the card stays away.
    m_card->setVisible(!m_rows->shown().empty());
    const bool hasMediaRows = !m_mediaRows->shown().empty();
    m_mediaCard = new InspectorCard(QStringLiteral("media"), QCoreApplication::translate("InspectorViewController", "Media"),
                                    QStringLiteral("photo.on.rectangle"), m_mediaRows, nullptr, defaults, m_parent);
    m_mediaCard->setAccessibleName(QCoreApplication::translate("InspectorViewController", "Media"));
    // The index is looked up anew, which puts the Media card directly below the Information card.
    layout->insertWidget(layout->indexOf(m_card) + 1, m_mediaCard);
    // The constructor hid these rows; as with the Information rows, the card decides from now on.
    m_mediaRows->show();
    m_mediaCard->setVisible(hasMediaRows);
}

void InspectorInformationSection::setInformationVisible(bool visible)
{
    holder()->setVisible(visible);
}

// Acts on the card once there is one, and on the bare rows before that.
void InspectorInformationSection::setMediaVisible(bool visible)
{
    (m_mediaCard ? static_cast<QWidget*>(m_mediaCard) : m_mediaRows)->setVisible(visible);
}

bool InspectorInformationSection::isShowingInformation(const QWidget* view) const
{
    // isVisibleTo() looks at the hidden state up to `view` only, so the answer does not depend on
    // whether the window itself is on screen.
    return !m_rows->shown().empty() && m_rows->isVisibleTo(view);
}

QString InspectorInformationSection::partialExplanation()
{
    // The context and the "tool tip" remark are part of the key under which the translation is
    // found; changing either one loses it.
    return QCoreApplication::translate("DiskSizeMeasurement", "Some sizes are unavailable. “+” marks a lower bound.",
                                       "tool tip");
}

// Replaces the whole Information part in one go. It does not stop a running summing, whose
// callback would write over the subtitle and rows set here.
std::optional<std::size_t> InspectorInformationSection::showItem(
    const FileEntry& item, const InspectorInformation::FolderSizeLookup& folderSize,
    const InspectorInformation::CanMeasure& canMeasure, const InspectorInformation::Lookups& lookups,
    const InspectorInformation::Media& media, const std::optional<QString>& name)
{
    const InspectorInformation::SingleItem made =
        InspectorInformation::singleItem(item, folderSize, canMeasure, lookups, media, partialExplanation());
    m_title->setText(name.value_or(made.title));
    m_subtitle->setText(made.subtitle);
    m_title->show();
    m_subtitle->show();
    showRows(made.rows);
    return made.dimensionsRowIndex;
}

void InspectorInformationSection::showSelection(const std::vector<FileEntry>& items, bool sameItems,
                                                const InspectorInformation::FolderSizeLookup& folderSize,
                                                const InspectorInformation::CanMeasure& canMeasure,
                                                const CopyProviders& copies, const ArchiveCache* archives)
{
    m_title->setText(InspectorSelectionSizes::title(std::int64_t(items.size())));
    m_title->show();
    m_subtitle->show();
    // For the same items the last totals stay up until new ones arrive, which avoids a flash of
    // the interim texts at each refresh.
    if (!sameItems) {
        const InspectorSelectionSizes::Texts calculating = InspectorSelectionSizes::calculating(partialExplanation());
        m_subtitle->setText(calculating.subtitle);
        showRows(calculating.rows);
    }
    // Whether an item lies in a copy or an archive is asked here: those stores change on the
    // main thread, and the summing only reads the values it is handed.
    InspectorSelectionSizes::Input input = InspectorSelectionSizes::input(items, folderSize, canMeasure, copies, archives);
    // The count is copied into the callback, because `items` belongs to the caller and may be gone
    // when the sizes arrive.
    m_summer->start(std::move(input), [this, count = items.size()](const InspectorSelectionSizes& sizes) {
        showSelectionSizes(sizes, count);
    });
}

void InspectorInformationSection::showSelectionSizes(const InspectorSelectionSizes& sizes, std::size_t count)
{
    const InspectorSelectionSizes::Texts texts = sizes.texts(std::int64_t(count), partialExplanation());
    m_subtitle->setText(texts.subtitle);
    showRows(texts.rows);
}

// The empty row list also hides the holder. The Media rows are not touched, nor is a summing that
// is still running.
void InspectorInformationSection::clear()
{
    m_title->clear();
    m_subtitle->clear();
    showRows({});
}

void InspectorInformationSection::stopSumming()
{
    m_summer->stop();
}

void InspectorInformationSection::showRows(const std::vector<InspectorRowText>& rows)
{
    std::vector<InspectorRows::Row> shown;
    for (const InspectorRowText& row : rows) {
        // A row with a place gets a clickable view, and its plain value is then not used.
        QWidget* value = row.where ? whereValue(*row.where) : InspectorRows::text(row.value);
        value->setToolTip(row.toolTip);
        shown.emplace_back(row.title, value);
    }
    m_rows->set(shown);
    // An empty list takes the whole card away, so no heading is left over nothing.
    holder()->setVisible(!rows.empty());
}

// The folder and item are copied, since `where` belongs to a row list that may be gone by the time
// of the click. The QPointer covers a click that comes after this section is destroyed.
QWidget* InspectorInformationSection::whereValue(const InspectorWhere& where)
{
    // A click shows the folder with the item selected: inside an archive, the archive itself.
    return new InspectorLocationView(where.folder, where.shownFolder, where.name, where.location, where.leadsHere,
                                     [self = QPointer(this), folder = where.folder, item = where.item] {
                                         if (self)
                                             self->m_host.showFolder(folder, item);
                                     });
}

} // namespace vf
