#include "Inspector/InspectorViewController.h"

#include "PreviewsView/QuickLookPreviewView.h"
#include "Support/Format.h"
#include "ThemeView/ThemeStyleView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <limits>

namespace vf {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

QLabel* label(QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignHCenter);
    made->setWordWrap(true);
    return made;
}

} // namespace

InspectorViewController::InspectorViewController(QWidget* parent)
    : QWidget(parent)
    , m_preview(new QuickLookPreviewView(QuickLookPreviewView::Style::compact, this))
    , m_title(label(this))
    , m_subtitle(label(this))
{
    setObjectName(QStringLiteral("inspector"));
    // It fills its own background: that is the native look a theme's binding remembers.
    setAutoFillBackground(true);
    ThemeStyleView::bind(*this, ThemeSurfaceRole::inspector);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 16, 10, 18);
    layout->setSpacing(0);
    m_preview->setFixedHeight(230);
    layout->addWidget(m_preview);
    layout->addSpacing(14);
    QFont title = m_title->font();
    title.setBold(true);
    m_title->setFont(title);
    layout->addWidget(m_title);
    layout->addSpacing(2);
    layout->addWidget(m_subtitle);
    layout->addStretch(1);
    showNothing();
}

InspectorViewController::~InspectorViewController() = default;

QString InspectorViewController::titleText() const
{
    return m_title->text();
}

QString InspectorViewController::subtitleText() const
{
    return m_subtitle->text();
}

void InspectorViewController::show(const std::vector<FileEntry>& entries, const std::optional<FileEntry>& folder,
                                   const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                                   const std::optional<QString>& folderName)
{
    std::vector<FileEntry> items = entries;
    // The shown folder goes by the window's name for it: an archive opened as a folder is named
    // by the archive, not by the folder it was unpacked into.
    std::optional<QString> name;
    if (items.empty() && folder) {
        items.push_back(*folder);
        name = folderName;
    }
    std::vector<URL> urls;
    for (const FileEntry& item : items)
        urls.push_back(item.url());
    const bool same = urls == m_shownURLs && name == m_shownName;
    m_shownURLs = urls;
    m_shownName = name;
    if (items.empty()) {
        showNothing();
        return;
    }
    if (items.size() == 1) {
        m_title->clear();
        m_subtitle->clear();
        m_title->hide();
        m_subtitle->hide();
        m_preview->QWidget::show();
        if (!same || !m_preview->previewItem())
            m_preview->show(urls.front(), name);
        return;
    }
    // Several items: their count, and what their sizes add up to as far as they are known.
    m_preview->clear();
    m_preview->hide();
    m_title->show();
    m_subtitle->show();
    m_title->setText(QCoreApplication::translate("InspectorViewController", "%1 items", "plural")
                         .arg(QLocale().toString(qlonglong(items.size()))));
    std::int64_t logical = 0;
    bool pending = false;
    for (const FileEntry& item : items) {
        std::optional<std::int64_t> size;
        if (!item.isDirectory())
            size = item.size();
        else if (folderSize && (!canMeasure || canMeasure(item)))
            if (const std::optional<FolderSize> measured = folderSize(item.url()))
                size = measured->bytes;
        if (size)
            logical = saturatingAdd(logical, *size);
        else
            pending = true;
    }
    m_subtitle->setText(Format::bytes(logical) + (pending ? QStringLiteral("+") : QString()));
}

void InspectorViewController::stopPreviewing()
{
    m_preview->clear();
}

void InspectorViewController::showNothing()
{
    m_title->clear();
    m_subtitle->clear();
    stopPreviewing();
    m_preview->hide();
}

} // namespace vf
