/*
 * Lays out one artifact as a row and keeps it current while its size is measured. The constructor
 * sets what stays fixed, namely the name, notes, icon and tool tip, then calls update for the tick
 * and the size. Later calls to update change only those two and the accessible name, so a row must
 * stay with the artifact it was made for. Clicks on the tick go out through onToggle.
 */
#include "DevInspector/ArtifactRow.h"

#include "DevInspector/CardText.h"
#include "Support/Format.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStringList>

namespace vf {

namespace {

constexpr int kHeight = 22;

// Each note brings its own two leading spaces, because it is appended straight to the name. One
// folder gives no count; an artifact that has several folders and is an environment gets both
// notes, count first.
QString notesOf(const ProjectArtifact& artifact)
{
    QString notes;
    if (artifact.urls.size() > 1)
        notes += QStringLiteral("  ×") + QString::number(qint64(artifact.urls.size()));
    if (artifact.role == ProjectArtifact::Role::environment)
        notes += QStringLiteral("  ")
            + QCoreApplication::translate("ProjectInspectorView", "environment",
                                          "Note after a build folder's name: it's a virtual environment");
    return notes;
}

} // namespace

ArtifactRow::ArtifactRow(const ProjectArtifact& artifact, bool selected, QWidget* parent)
    : QWidget(parent)
    , m_checkbox(new QCheckBox(this))
    , m_nameLabel(nullptr)
    , m_notesLabel(new QLabel(this))
    , m_sizeLabel(new QLabel(this))
    , m_spinner(new BusyIndicator(this))
    , m_name(displayString(artifact.name))
{
    setFixedHeight(kHeight);
    m_checkbox->setAccessibleName(m_name);
    // Connected to clicked, which setChecked does not emit, so update can set the tick without
    // calling onToggle.
    connect(m_checkbox, &QCheckBox::clicked, this, [this] { toggled(); });

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("folder")).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    // A theme may deliver a pixmap smaller than asked for; scaling makes it fill the fixed square.
    icon->setScaledContents(true);

    m_nameLabel = CardText::label(m_name, CardText::font(12), CardText::Tone::primary, Qt::ElideMiddle, this);
    m_notesLabel->setTextFormat(Qt::PlainText);
    m_notesLabel->setText(notesOf(artifact));
    m_notesLabel->setFont(CardText::font(11));
    QPalette faint = m_notesLabel->palette();
    faint.setColor(QPalette::WindowText, CardText::color(CardText::Tone::tertiary, *m_notesLabel));
    m_notesLabel->setPalette(faint);
    // An empty label is hidden so that it takes no part in the row.
    m_notesLabel->setVisible(!m_notesLabel->text().isEmpty());

    m_sizeLabel->setTextFormat(Qt::PlainText);
    m_sizeLabel->setFont(CardText::digitsFont(11));
    QPalette secondary = m_sizeLabel->palette();
    secondary.setColor(QPalette::WindowText, CardText::color(CardText::Tone::secondary, *m_sizeLabel));
    m_sizeLabel->setPalette(secondary);
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QStringList paths;
    for (const URL& url : artifact.urls)
        paths.push_back(Format::tildePath(url));
    setToolTip(paths.join(u'\n'));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    // The only stretching item: the name takes the spare width and is cut in the middle when there
    // is too little.
    row->addWidget(m_nameLabel, 1, Qt::AlignVCenter);
    row->addWidget(m_notesLabel, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_sizeLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // Must come after the widgets above have been made and set up.
    update(artifact, selected);
}

QString ArtifactRow::nameText() const
{
    return m_name + m_notesLabel->text();
}

// Hides QWidget::update, so a plain repaint request on a row has to name the base class.
void ArtifactRow::update(const ProjectArtifact& artifact, bool selected)
{
    m_checkbox->setChecked(selected);
    QString sizeText;
    // Tests for presence, not for a positive number: a measured size of 0 is shown as a size, and
    // only a missing one starts the spinner.
    if (artifact.bytes) {
        sizeText = Format::bytes(*artifact.bytes);
        m_sizeLabel->setText(sizeText);
        m_spinner->stop();
    } else {
        m_sizeLabel->clear();
        m_spinner->start();
        sizeText = QCoreApplication::translate("ProjectInspectorView", "measuring",
                                               "Accessibility: the folder's size is still being measured");
    }
    // The spinner has no words of its own here, so the accessible name says it, as in "target,
    // measuring".
    setAccessibleName(m_name + QStringLiteral(", ") + sizeText);
}

void ArtifactRow::toggled()
{
    if (onToggle)
        onToggle(m_checkbox->isChecked());
}

} // namespace vf
