#include "Compare/FolderCompare.h"

namespace vf::FolderCompare {

QString title(Kind) { return {}; }
QString symbol(Kind) { return {}; }
std::string Difference::leftPath() const { return left ? left->path : right ? right->path : id; }
std::string Difference::rightPath() const { return right ? right->path : left ? left->path : id; }
bool Control::isCancelled() const
{
    const std::lock_guard lock(m_lock);
    return m_stopped;
}
void Control::cancel()
{
    const std::lock_guard lock(m_lock);
    m_stopped = true;
}
Volumes systemVolumes() { return {&isFATLike, &isCaseSensitive}; }
QCoro::Task<Result> compare(URL, URL, bool, bool, std::shared_ptr<Control>, Progress, Settings) { co_return Result{}; }
Result compareHere(const URL&, const URL&, bool, bool, const Control&, const Progress&, const Settings&) { return {}; }
std::optional<QString> refusal(const URL&, const URL&) { return std::nullopt; }
bool nested(std::string_view, std::string_view) { return false; }
bool sameBytes(const URL&, const URL&, const Control&) { return false; }
bool isFATLike(const std::string&) { return false; }
bool isCaseSensitive(const std::string&) { return true; }

} // namespace vf::FolderCompare
