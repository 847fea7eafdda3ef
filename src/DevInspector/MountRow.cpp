/*
 * Builds the row for one container mount, entirely in the constructor. The first line links to the
 * mount's destination within the copy; the second collects the origin and a read-only note in
 * m_details, and is left out when there are none. Both kinds of link go through the same open
 * callback, with a URL worked out in advance.
 */
#include "DevInspector/MountRow.h"

#include "Containers/ContainerCopies.h"
#include "DevInspector/CardText.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/LinkButton.h"
#include "Support/Format.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {

// Looks strings up under ContainerInspectorView's translation context, so translations for this
// row belong there.
QString localized(const char* text, const char* comment)
{
    return QCoreApplication::translate("ContainerInspectorView", text, comment);
}

} // namespace

MountRow::MountRow(const ContainerMount& mount, const URL& top, bool onThisMac, std::function<void(const URL&)> open,
                   QWidget* parent)
    : QWidget(parent)
{
    // Maps the path inside the container to its place under `top`. The lambda keeps its own copies
    // of the URL and the callback, since the constructor's references may be gone by the time of a
    // click.
    const URL inside = ContainerCopies::url(mount.destination.toStdString(), top);
    m_path = new LinkButton(mount.destination, CardText::font(12, QFont::Normal, true), [open, inside] { open(inside); });
    m_path->setToolTip(localized("Show it in the container", "Inspector, Mounts: tooltip on a mount's path in the container"));

    const auto secondary = [this](const QString& text, ContainerInspectorView::Tone tone) {
        return ContainerInspectorView::small(text, ContainerInspectorView::color(tone, *this));
    };
    using Tone = ContainerInspectorView::Tone;
    switch (mount.kind) {
    case ContainerMount::Kind::bind:
        // A bind mount without a source gets no origin text; it can still get the read-only note
        // below.
        if (!mount.source.isEmpty()) {
            // Engine paths are JSON strings: UTF-8 on the way to bytes.
            const URL source = URL::fileURL(mount.source.toStdString(), true);
            const QString from = localized("from %1", "Inspector, Mounts: the folder here that a container mounts")
                                     .arg(Format::tildePath(source));
            // Only a source that exists here becomes a link. Otherwise the same text is shown as a
            // plain label, as there is no folder to open.
            if (onThisMac) {
                auto* link = new LinkButton(from, CardText::font(11), [open, source] { open(source); });
                link->setToolTip(localized("Show this folder on this computer", "Inspector, Mounts: tooltip"));
                m_details.push_back(link);
            } else {
                m_details.push_back(secondary(from, Tone::secondary));
            }
        }
        break;
    case ContainerMount::Kind::volume:
        // A volume without a name is shown by its source instead.
        m_details.push_back(secondary(localized("volume %1", "Inspector, Mounts: a named volume").arg(mount.name.value_or(mount.source)),
                                      Tone::secondary));
        break;
    case ContainerMount::Kind::tmpfs:
        m_details.push_back(secondary(localized("in memory", "Inspector, Mounts: a tmpfs mount"), Tone::secondary));
        break;
    // Says nothing about the origin, so a writable mount of this kind has just the path line.
    case ContainerMount::Kind::other:
        break;
    }
    // Added after the origin, so it comes first only when there is no origin; the order decides
    // which item gives way below.
    if (!mount.isWritable)
        m_details.push_back(secondary(localized("read-only", "Inspector, Mounts: the container can't change it"), Tone::tertiary));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(m_path, 0, Qt::AlignLeft);
    if (m_details.empty())
        return;
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    for (std::size_t index = 0; index < m_details.size(); ++index) {
        // With a single item the size policy stays as the item set it.
        QWidget* item = m_details[index];
        // Only the first item gives way when the line is too narrow; the others keep their text.
        if (m_details.size() >= 2)
            item->setSizePolicy(index == 0 ? QSizePolicy::Preferred : QSizePolicy::Minimum, QSizePolicy::Fixed);
        line->addWidget(item);
    }
    // Takes up the spare width so the items stay together at the left.
    line->addStretch(1);
    column->addLayout(line);
}

} // namespace vf
