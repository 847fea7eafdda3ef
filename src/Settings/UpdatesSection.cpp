/*
 * Builds the update settings as a column of rows and passes toggle changes on to the update
 * controller. The constructor takes one of two paths: without a controller it adds a single
 * explanation and stops, otherwise it reads both settings, creates the toggles and adds the
 * version row. The two setters run from the toggles' signals, so they are reached only after the
 * full path. Each keeps a local copy of the value next to the controller's.
 */
#include "Settings/UpdatesSection.h"

#include "Settings/Updates.h"
#include "Theme/SystemColors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vf {

namespace {

QLabel* secondaryText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette colors = label->palette();
    // QLabel draws its text with WindowText, so changing that role in the label's own palette is
    // enough to dim it.
    colors.setColor(QPalette::WindowText, SystemColors::secondaryLabel(colors));
    label->setPalette(colors);
    return label;
}

// A toggle with its explanation on a second line below it.
QCheckBox* addToggle(QVBoxLayout& rows, const QString& title, const QString& detail)
{
    auto* toggle = new QCheckBox(title);
    rows.addWidget(toggle);
    QLabel* second = secondaryText(detail);
    // Lines the detail up with the toggle's title: an indicator 16 px wide gives a left margin of
    // 22 px.
    second->setContentsMargins(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
    rows.addWidget(second);
    return toggle;
}

} // namespace

UpdatesSection::UpdatesSection(Updates& updates, QWidget* parent) : QWidget(parent), m_updates(updates)
{
    auto* rows = new QVBoxLayout(this);
    auto* header = new QLabel(tr("Updates"));
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    rows->addWidget(header);

    UpdateController* updater = updates.controller();
    if (!updater) {
        m_unavailable = secondaryText(tr("Updates are checked in copies of VellFiles installed from a release."));
        rows->addWidget(m_unavailable);
        rows->addStretch(1);
        // The toggles, version label and button stay null on this path, and both flags stay false.
        return;
    }

    m_checks = updater->automaticallyChecksForUpdates();
    m_downloads = updater->automaticallyDownloadsUpdates();
    m_checksToggle = addToggle(*rows, tr("Check for updates automatically"),
                               tr("Once a day, VellFiles checks whether there’s a newer version."));
    // Set before connecting, because setChecked() emits toggled and would otherwise write the
    // value just read back to the controller.
    m_checksToggle->setChecked(m_checks);
    connect(m_checksToggle, &QCheckBox::toggled, this, &UpdatesSection::setChecks);
    m_downloadsToggle = addToggle(*rows, tr("Download and install updates automatically"),
                                  tr("Updates install when VellFiles quits."));
    m_downloadsToggle->setChecked(m_downloads);
    // Automatic downloads depend on automatic checks, so this toggle starts greyed out when checks
    // are off; setChecks() keeps the two in step later.
    m_downloadsToggle->setEnabled(m_checks);
    connect(m_downloadsToggle, &QCheckBox::toggled, this, &UpdatesSection::setDownloads);

    auto* versionRow = new QHBoxLayout;
    //: Settings: the app's version
    m_version = new QLabel(tr("Version %1").arg(shortVersion()));
    m_version->setTextFormat(Qt::PlainText);
    m_checkNow = new QPushButton(tr("Check Now"));
    // Keeps Return in a surrounding dialog from starting a check through this button.
    m_checkNow->setAutoDefault(false);
    m_checkNow->setEnabled(updater->canCheckForUpdates());
    connect(m_checkNow, &QPushButton::clicked, this, [this] { m_updates.checkForUpdates(nullptr); });
    versionRow->addWidget(m_version, 1);
    versionRow->addWidget(m_checkNow);
    rows->addLayout(versionRow);
    rows->addStretch(1);
}

QString UpdatesSection::shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

void UpdatesSection::setChecks(bool on)
{
    m_checks = on;
    if (UpdateController* updater = m_updates.controller())
        updater->setAutomaticallyChecksForUpdates(on);
    // The download toggle keeps its value while it is greyed out.
    m_downloadsToggle->setEnabled(on);
}

void UpdatesSection::setDownloads(bool on)
{
    m_downloads = on;
    if (UpdateController* updater = m_updates.controller())
        updater->setAutomaticallyDownloadsUpdates(on);
}

} // namespace vf
