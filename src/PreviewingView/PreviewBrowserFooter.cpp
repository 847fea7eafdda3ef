/*
 * Boils the panel's loading, failure, selection and archive facts down to one status line, a path
 * and three visibility flags, and puts them on a row of widgets. The decision is made in a static
 * function that touches no widget, working from the facts alone, and apply() copies its result
 * onto the bar. The constructor builds the widgets once, with the progress bar and both buttons
 * hidden until the facts ask for them. Clicks leave through the two function members.
 */
#include "PreviewingView/PreviewBrowserFooter.h"

#include "Platform/Error.h"
#include "Platform/Plural.h"
#include "Support/Format.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

namespace vf {

namespace {

const QString separator = QStringLiteral(" · ");

} // namespace

// Rethrows the error to learn its type; the handlers are tried in order, so Error's own message
// comes before the general what() text. The pointer must not be null, since rethrowing a null one
// is undefined. shown() calls this only after testing it.
QString PreviewBrowserFooter::describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return tr("An unknown error occurred.");
    }
}

PreviewBrowserFooter::Shown PreviewBrowserFooter::shown(const Facts& facts)
{
    Shown shown;
    shown.path = facts.path;
    // Only a running measurement withdraws the offer. While a measurable folder's session is still
    // loading, Calculate Size and Cancel are both shown.
    shown.measure = facts.measurable && !facts.measurement.isLoading;
    shown.busy = facts.session.isLoading || facts.archiveContent.isLoading || facts.measurement.isLoading
        || facts.providerLoading;
    shown.cancel = shown.busy;
    // Without an archive the note is empty, and withNote() then returns its text unchanged.
    const QString note = facts.archive ? facts.archive->note : QString();
    const auto withNote = [&](const QString& text) { return note.isEmpty() ? text : text + separator + note; };
    const QLocale locale;
    QString& status = shown.status;
    // The order of the branches is the order of precedence: work in progress hides an older error,
    // and an error hides every result.
    if (shown.busy) {
        status = facts.measurement.isLoading ? tr("Calculating…") : tr("Loading…");
    } else if (facts.providerError) {
        // The test is whether a sentence is present, not whether it has text. It comes before the
        // three exceptions, of which the measurement's is taken first, then the archive content's,
        // then the session's.
        status = *facts.providerError;
    } else if (const std::exception_ptr error = facts.measurement.error ? facts.measurement.error
                   : facts.archiveContent.error                        ? facts.archiveContent.error
                                                                       : facts.session.error) {
        // An error hides every count until the part that holds it clears it.
        status = describe(error);
    } else if (facts.measurementText && facts.selected) {
        // Measured text counts for an archive only with something selected. With nothing selected,
        // an archive falls through to the filter count or its own totals.
        status = withNote(*facts.measurementText);
    } else if (facts.measurementText && !facts.archive) {
        status = *facts.measurementText;
    } else if (facts.container && !facts.query.trimmed().isEmpty()) {
        // The plural follows the total, not the number shown: 1 match among 12 reads "1 of 12
        // items". A query of spaces alone does not count as a filter.
        status = withNote(plural(facts.roots, tr("%1 of %2 item"), tr("%1 of %2 items"))
                              .arg(locale.toString(qlonglong(facts.shownRoots)), locale.toString(qlonglong(facts.roots))));
    } else if (facts.archive) {
        status = withNote(Format::count(facts.archive->files, tr("file"), tr("files")) + separator
                          + Format::bytes(facts.archive->uncompressed));
    } else if (facts.container) {
        status = Format::count(facts.roots, tr("item"), tr("items"));
    } else {
        // A size of zero is still shown as a size; the kind appears only when the size is absent.
        status = facts.rootSize ? Format::bytes(*facts.rootSize) : facts.rootKind;
    }
    // Adds the note in the branches that left it out, so "Loading…" with the note "Partial"
    // becomes "Loading… · Partial". The contains() test keeps withNote()'s branches from showing
    // it twice.
    if (!note.isEmpty() && !status.contains(note))
        status += separator + note;
    return shown;
}

PreviewBrowserFooter::PreviewBrowserFooter(QWidget* parent)
    : QWidget(parent)
    , m_path(new ElidedLabel(Qt::ElideMiddle))
    , m_progress(new QProgressBar)
    , m_status(new ElidedLabel(Qt::ElideRight))
    , m_measureButton(new QPushButton(tr("Calculate Size")))
    , m_cancelButton(new QPushButton(tr("Cancel")))
{
    setObjectName(QStringLiteral("previewFooter"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    // Names, paths and errors are drawn as they are, never as markup.
    for (ElidedLabel* label : {m_path, m_status}) {
        QFont small = label->font();
        small.setPointSizeF(11);
        label->setFont(small);
    }
    m_path->setObjectName(QStringLiteral("previewFooterPath"));
    // The path gives way first.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_status->setObjectName(QStringLiteral("previewFooterStatus"));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setForegroundRole(QPalette::PlaceholderText);

    // A range of nothing makes the bar a busy indicator.
    m_progress->setObjectName(QStringLiteral("previewFooterProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 12);
    m_progress->hide();
    for (QPushButton* button : {m_measureButton, m_cancelButton}) {
        QFont small = button->font();
        small.setPointSizeF(11);
        button->setFont(small);
        button->setAutoDefault(false);
        button->hide();
    }
    m_measureButton->setObjectName(QStringLiteral("previewCalculateSize"));
    m_cancelButton->setObjectName(QStringLiteral("previewCancelLoading"));
    // The callback is tested at the click, so it can be set or replaced after construction.
    connect(m_measureButton, &QPushButton::clicked, this, [this] {
        if (onCalculate)
            onCalculate();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    // The widgets were made without a parent. Adding them to this bar's layout makes the bar their
    // parent, and so their owner. Only the path has a stretch factor, so it receives the spare
    // width.
    row->addWidget(m_path, 1);
    row->addWidget(m_progress);
    row->addWidget(m_status);
    row->addWidget(m_measureButton);
    row->addWidget(m_cancelButton);
    ThemeStyleView::bind(*this, ThemeSurfaceRole::content);
}

void PreviewBrowserFooter::apply(const Facts& facts)
{
    const Shown now = shown(facts);
    m_path->setText(now.path);
    m_status->setText(now.status);
    // The label cuts a long status at its right end; the tool tip carries the full text.
    m_status->setToolTip(now.status);
    m_progress->setVisible(now.busy);
    m_measureButton->setVisible(now.measure);
    m_cancelButton->setVisible(now.cancel);
}

} // namespace vf
