#include "Plans/PlanModel.h"

#include "Media/MediaDetails.h"
#include "Model/ContentTypeConformance.h"
#include "Model/FileEntry.h"
#include "NativeReaders/WQImageReader.h"
#include "Platform/LosslessText.h"
#include "Support/FileTime.h"
#include "Support/OwnThread.h"

namespace vf {
namespace {

std::optional<QDateTime> dateOf(const std::optional<FileEntry::Date>& time)
{
    return time ? std::optional(dateTime(*time)) : std::nullopt;
}

} // namespace

std::optional<PlanItem> PlanItem::read(const URL& url)
{
    const auto entry = FileEntry::fromURL(url);
    if (!entry)
        return std::nullopt;
    const auto type = entry->contentType();
    // Only pictures are opened for their metadata; anything else costs its entry alone.
    const bool picture = type && conforms(ContentType::of(*type), AbstractContentType::image);
    auto [captureDate, cameraModel] = picture ? exif(url) : decltype(exif(url)) {};
    return PlanItem(url, losslessText(entry->name()), entry->isFolder(), entry->kind(), type, entry->size(),
                    dateOf(entry->created()), dateOf(entry->modified()), std::move(captureDate),
                    std::move(cameraModel));
}

QCoro::Task<std::vector<PlanItem>> PlanItem::load(std::vector<URL> urls)
{
    auto work = [urls = std::move(urls)] {
        std::vector<PlanItem> items;
        items.reserve(urls.size());
        for (const URL& url : urls) {
            if (auto item = read(url))
                items.push_back(std::move(*item));
        }
        return items;
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::pair<std::optional<QDateTime>, std::optional<QString>> PlanItem::exif(const URL& url)
{
    const auto metadata = WQImageReader::metadataAtURL(url);
    if (!metadata)
        return {};
    std::optional<QString> model;
    if (metadata->cameraModel)
        model = metadata->cameraModel->trimmed();
    if (!metadata->captureDate)
        return {std::nullopt, model};
    if (model && model->isEmpty())
        model.reset();
    return {MediaDetails::dateTaken(metadata->captureDate, metadata->captureOffset), model};
}

} // namespace vf
