/*
 * Loads a notebook's table of contents and lays it out as a column of rows. The constructor builds
 * the empty scroll area and starts the load; read() does the work as a static coroutine that never
 * touches the view, and show() receives its result. show() asks row() for one widget per entry and
 * fills the footer last, or puts up a message instead when there are no entries.
 */
#include "OneNoteView/OneNoteContentsView.h"

#include "Files/FileReadSource.h"
#include "Icons/SymbolPixmap.h"
#include "OneNote/OneStore.h"
#include "Platform/Plural.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/DisplayText.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

OneNoteContentsView::Swatch::Swatch(std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(side, side);
}

void OneNoteContentsView::Swatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 14-pixel square leaves 12 by 12 here. A filled swatch covers just that; the outline's
    // path shrinks to 11 by 11 and its 1-pixel pen brings the outer edge back to 12, so both kinds
    // look equally large.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_color);
    } else {
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
    }
    // A 1-pixel line centred half a pixel inside covers whole pixels instead of blurring across two.
    painter.drawRoundedRect(m_color ? shape : shape.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

OneNoteContentsView::OneNoteContentsView(const URL& url, QWidget* parent)
    : PreviewView(parent), m_list(new QWidget)
{
    auto* scroll = new QScrollArea(contentView());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(m_list);
    rows->setSpacing(7);
    rows->setContentsMargins(16, 14, 16, 14);
    // The rows start at the top, whatever room is left below them.
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The scroll area takes ownership of m_list here, which was made without a parent.
    scroll->setWidget(m_list);
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The view may be gone when the result arrives; the pointer is then null and the contents are
    // dropped. read() takes its address and token by value, so the coroutine keeps its own copies
    // across each suspension.
    const QPointer<OneNoteContentsView> self(this);
    load<OneNoteContents>([url](CancelToken token) { return read(url, std::move(token)); }, nullptr,
                          [self](OneNoteContents contents) {
                              if (self)
                                  self->show(contents);
                          });
}

QColor OneNoteContentsView::colorOf(std::uint32_t stored)
{
    // The shift binds tighter than the mask: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
    return QColor::fromRgb(int(stored & 0xFF), int(stored >> 8 & 0xFF), int(stored >> 16 & 0xFF));
}

QString OneNoteContentsView::sectionsText(std::int64_t count)
{
    // The number goes in after the form is chosen, with the default locale's digit grouping: 1234
    // reads "1,234 sections" in US English.
    return plural(count, tr("%lld section", "plural"), tr("%lld sections", "plural"))
        .replace(QStringLiteral("%lld"), QLocale().toString(qint64(count)));
}

QCoro::Task<OneNoteContents> OneNoteContentsView::read(URL url, CancelToken token)
{
    std::shared_ptr<FileReadSource> source = co_await FileReadSource::opening(std::move(url));
    if (!source)
        throw PreviewError::unsupported();
    // Stays empty only when the catch below swallows notOneNote, which then turns into
    // unsupported; every other exception leaves read() as it was thrown.
    std::optional<OneNoteContents> contents;
    try {
        contents = co_await OneNoteContents::open(std::move(source), std::move(token));
    } catch (const OneStoreError& error) {
        // Another kind of file given this extension: the host's fallback shows it.
        if (error.value != OneStoreError::Case::notOneNote)
            throw;
    }
    if (!contents)
        throw PreviewError::unsupported();
    co_return std::move(*contents);
}

void OneNoteContentsView::show(const OneNoteContents& contents)
{
    if (contents.entries.empty()) {
        showMessage(QStringLiteral("book.closed"), tr("This notebook lists no sections."));
        return;
    }
    for (const OneNoteContents::Entry& entry : contents.entries) {
        QWidget* made = row(entry);
        m_list->layout()->addWidget(made);
        // A layout shows what it takes into a visible list only on a later turn of the event
        // loop; shown now, the rows appear in the same step as the footer that counts them.
        made->show();
    }
    // Section groups get rows but are not counted: three sections and one group make four rows and
    // "3 sections".
    const auto sections = std::count_if(contents.entries.begin(), contents.entries.end(),
                                        [](const OneNoteContents::Entry& entry) { return entry.isSection(); });
    footer()->show({QStringLiteral("OneNote"), sectionsText(sections)}, std::nullopt, std::nullopt);
}

QWidget* OneNoteContentsView::row(const OneNoteContents::Entry& entry)
{
    // Made without a parent: the list's layout adopts the row in show(), and the row's own layout
    // adopts the swatch or folder and the label.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QString shown = entry.name;
    if (entry.isSection()) {
        // A section's name loses its last four characters, so "Notes.one" is shown as "Notes"; a
        // group's name stays whole.
        shown.chop(4);
        layout->addWidget(new Swatch(entry.color ? std::optional(colorOf(*entry.color)) : std::nullopt));
    } else {
        auto* folder = new QLabel;
        folder->setFixedSize(side, side);
        QColor tint = palette().color(QPalette::PlaceholderText);
        folder->setPixmap(symbolPixmap(QStringLiteral("folder"), side, tint));
        folder->setAccessibleName(tr("Section group", "OneNote: a folder of sections in a notebook"));
        layout->addWidget(folder);
    }
    auto* label = new ElidedLabel(Qt::ElideRight);
    QFont font = label->font();
    font.setPointSizeF(13);
    label->setFont(font);
    label->setText(DisplayText::oneLine(DisplayText::label(shown)));
    // The stretch gives the label all the width the symbol leaves, and longer names end in an
    // ellipsis.
    layout->addWidget(label, 1);
    return row;
}

} // namespace vf
