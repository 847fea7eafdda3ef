#include "Plans/PlanModel.h"

#include "Media/MediaDetails.h"
#include "Model/ContentTypeConformance.h"
#include "Model/FileEntry.h"
#include "NativeReaders/ExifReader.h"
#include "NativeReaders/NativeRead.h"
#include "NativeReaders/WQImageFile.h"
#include "Platform/LosslessText.h"
#include "Support/OwnThread.h"

#include <QTimeZone>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vf {
namespace {

// A date in the given zone, the system's: a local date would have the C library check the zone
// file again (tzset, under its lock) for every date, which threads reading together wait on.
std::optional<QDateTime> dateOf(const std::optional<FileEntry::Date>& time, const QTimeZone& zone)
{
    if (!time)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::floor<std::chrono::milliseconds>(time->time_since_epoch()).count(), zone);
}

std::optional<PlanItem> readIn(const URL& url, const QTimeZone& zone)
{
    const auto entry = FileEntry::fromURL(url);
    if (!entry)
        return std::nullopt;
    const auto type = entry->contentType();
    // Only pictures are opened for their metadata; anything else costs its entry alone.
    const bool picture = type && conforms(ContentType::of(*type), AbstractContentType::image);
    auto [captureDate, cameraModel] = picture ? PlanItem::exif(url) : decltype(PlanItem::exif(url)) {};
    return PlanItem(url, losslessText(entry->name()), entry->isFolder(), entry->kind(), type, entry->size(),
                    dateOf(entry->created(), zone), dateOf(entry->modified(), zone), std::move(captureDate),
                    std::move(cameraModel));
}

constexpr std::size_t kRun = 64;          // items a thread takes at a time
constexpr unsigned kMostThreads = 8;

} // namespace

std::optional<PlanItem> PlanItem::read(const URL& url)
{
    return readIn(url, QTimeZone::systemTimeZone());
}

QCoro::Task<std::vector<PlanItem>> PlanItem::load(std::vector<URL> urls)
{
    auto work = [urls = std::move(urls)] {
        // Each item is read by one of several threads into its own place, so the order stays.
        std::vector<std::optional<PlanItem>> read(urls.size());
        std::atomic<std::size_t> next {0};
        std::exception_ptr failure;
        std::mutex failing;
        const QTimeZone system = QTimeZone::systemTimeZone();
        const auto reading = [&] {
            try {
                const QTimeZone zone = system;   // each thread its own copy
                for (std::size_t start; (start = next.fetch_add(kRun)) < urls.size();)
                    for (std::size_t at = start; at < std::min(start + kRun, urls.size()); ++at)
                        read[at] = readIn(urls[at], zone);
            } catch (...) {
                const std::lock_guard lock(failing);
                if (!failure)
                    failure = std::current_exception();
                next = urls.size();
            }
        };
        const std::size_t wanted = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads),
                                                         (urls.size() + kRun - 1) / kRun);
        {
            std::vector<std::jthread> helpers;
            for (std::size_t i = 1; i < wanted; ++i) {
                try {
                    helpers.emplace_back([&reading] {
                        ::pthread_setname_np(::pthread_self(), OwnThread::kOsThreadName);
                        reading();
                    });
                } catch (const std::system_error&) {
                    break;   // no more threads to be had: fewer do the work
                }
            }
            reading();
        }
        if (failure)
            std::rethrow_exception(failure);
        std::vector<PlanItem> items;
        items.reserve(urls.size());
        for (std::optional<PlanItem>& item : read)
            if (item)
                items.push_back(std::move(*item));
        return items;
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::pair<std::optional<QDateTime>, std::optional<QString>> PlanItem::exif(const URL& url)
{
    // Only the metadata block is wanted: it is found and read directly, without an image reader
    // asking each of its formats whether the file is theirs.
    const auto read = NativeRead::guarded("image file metadata", [&]() -> std::expected<WQImageMetadata, NativeReadError> {
        auto opened = WQImageFile::open(url);
        if (!opened)
            return std::unexpected(opened.error());
        WQImageFile& file = **opened;
        const ExifReader::ReadAt readAt = [&file](std::uint64_t position, char* into, std::size_t count) {
            return position <= quint64(std::numeric_limits<std::int64_t>::max())
                && file.readAtPosition(into, std::int64_t(position), count) == count;
        };
        WQImageMetadata found;
        ExifReader::read(readAt, quint64(file.fileSize()), found);
        // A read error may have cut the data short: what was read is not trusted.
        if (const int error = file.errorNumber(); error != 0)
            return std::unexpected(NativeReadError::posix(error));
        return found;
    });
    if (!read)
        return {};
    const WQImageMetadata& metadata = *read;
    std::optional<QString> model;
    if (metadata.cameraModel)
        model = metadata.cameraModel->trimmed();
    if (!metadata.captureDate)
        return {std::nullopt, model};
    if (model && model->isEmpty())
        model.reset();
    return {MediaDetails::dateTaken(metadata.captureDate, metadata.captureOffset), model};
}

} // namespace vf
