/*
 * Ranks folders by visit count times a weight for the age of the latest visit. The map in memory
 * is filled once from a JSON object in the user defaults, and save() writes the whole of it back
 * after a change. Scores are not stored; ranked() computes them against the clock on each call, so
 * the order can shift with time alone.
 */
#include "Prefs/Frecency.h"

#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <unordered_set>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcFrecency, "vellfiles.frecency")

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceEpoch = 978307200.0;

// Recording and forgetting both go through this key, so lexically equal spellings of a folder
// share one entry.
std::string keyOf(const URL& folder)
{
    return folder.lexicallyStandardized().path();
}

} // namespace

Frecency::Frecency(UserDefaults& preferences, Clock now) : m_preferences(preferences), m_now(std::move(now))
{
    const auto data = m_preferences.data(QLatin1String(key));
    if (!data)
        return;
    // Text that does not parse gives a null document, which is no object; the ranking then starts
    // empty.
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject()) {
        qCWarning(lcFrecency) << "The stored visit ranking is unreadable";
        return;
    }
    // One bad entry must not cost the others.
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // toObject() gives an empty object for any other value, so these lookups are harmless
        // before the type check below.
        const QJsonObject visit = it.value().toObject();
        const QJsonValue count = visit.value(QLatin1String("count"));
        const QJsonValue last = visit.value(QLatin1String("last"));
        if (!it.value().isObject() || !count.isDouble() || !last.isDouble()) {
            qCWarning(lcFrecency) << "Skipped an unreadable entry of the visit ranking";
            continue;
        }
        m_visits[it.key().toStdString()] = Visit{count.toDouble(), last.toDouble()};
    }
}

// The limits are exclusive: an age of exactly 3600 seconds already weighs 2, and 604800 weighs
// 0.25.
double Frecency::weight(double ageSeconds)
{
    if (ageSeconds < 3600)
        return 4;
    if (ageSeconds < 86400)
        return 2;
    if (ageSeconds < 604800)
        return 0.5;
    return 0.25;
}

double Frecency::referenceSeconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count() - referenceEpoch;
}

void Frecency::record(const URL& folder)
{
    const std::string path = keyOf(folder);
    // The stored form is JSON text: a path that is not UTF-8 would come back as another path.
    if (!isValidUTF8(path)) {
        qCInfo(lcFrecency) << "Not ranking a folder whose path is not UTF-8";
        return;
    }
    // A new folder starts from a zero count, so its first visit makes it 1.
    Visit& visit = m_visits[path];
    visit.count += 1;
    visit.last = referenceSeconds(m_now());
    // The cut happens at 601 entries and leaves at most 500, so sorting out the weakest is not
    // repeated on each new folder.
    if (m_visits.size() > entryLimit) {
        const std::vector<URL> best = ranked();
        std::unordered_set<std::string> keep;
        for (std::size_t i = 0; i < std::min(best.size(), keepAfterCut); ++i)
            keep.insert(best[i].path());
        std::erase_if(m_visits, [&](const auto& entry) { return !keep.contains(entry.first); });
    }
    save();
}

// The age of the latest visit weighs the whole count: ten visits, the last two days ago, score 10
// × 0.5 = 5, behind two visits within the hour with 2 × 4 = 8.
std::vector<URL> Frecency::ranked() const
{
    const double now = referenceSeconds(m_now());
    // Points at the map's own keys instead of copying them, which holds as the map is not changed
    // here.
    std::vector<std::pair<double, const std::string*>> scored;
    scored.reserve(m_visits.size());
    for (const auto& [path, visit] : m_visits)
        if (!path.empty())
            scored.emplace_back(visit.count * weight(now - visit.last), &path);
    // The stable sort leaves equal scores in the map's path order, so ties come out the same each
    // time.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<URL> urls;
    urls.reserve(scored.size());
    for (const auto& [score, path] : scored)
        urls.push_back(URL::fileURL(*path, true));
    return urls;
}

void Frecency::forget(const URL& folder)
{
    if (m_visits.erase(keyOf(folder)) > 0)
        save();
}

void Frecency::save()
{
    QJsonObject object;
    for (const auto& [path, visit] : m_visits)
        object.insert(QString::fromStdString(path),
                      QJsonObject{{QLatin1String("count"), visit.count}, {QLatin1String("last"), visit.last}});
    m_preferences.setData(QLatin1String(key), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace vf
