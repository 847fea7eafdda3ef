/*
 * Reads records and copies members out of an archive, asking for a password when one is needed.
 * read() and copy() wrap the reader or copier in a body that withPassword() runs again after each
 * refused password. The default reader and copier do the blocking work through OwnThread and bring
 * results or exceptions back to the awaiting coroutine. A source replaced by reset() turns calls
 * still in progress into Cancelled once their current step succeeds or is refused for its
 * password.
 */
#include "Previewing/PreviewArchiveAccess.h"

#include "Support/OwnThread.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace vf {

namespace {

using Code = ArchiveReadError::Code;
using namespace std::chrono_literals;

constexpr auto workerTimeout = 60s;

// Carries either a value or an exception out of the work function, so that no exception leaves it
// on the other thread. T must be default constructible, because a failure leaves the value empty.
template<class T>
struct Outcome {
    T value{};
    std::exception_ptr error;
};

QStringList listOf(const PreviewArchiveLease::Path& path) { return QStringList(path.begin(), path.end()); }

} // namespace

// An empty callable selects the built-in reader or copier.
PreviewArchiveAccess::PreviewArchiveAccess(Reader reader, Copier copier)
    : m_reader(reader ? std::move(reader) : Reader(&PreviewArchiveAccess::workerRecords))
    , m_copier(copier ? std::move(copier) : Copier(&PreviewArchiveAccess::streamedCopy))
{
}

void PreviewArchiveAccess::reset(Source source)
{
    m_source = std::move(source);
    m_password.reset();
    // Called after the source is replaced: if this resumes a waiting withPassword() at once, it
    // already finds the new source and ends as Cancelled.
    if (cancelPassword)
        cancelPassword();
}

// Takes a weak pointer, so a pending read or password prompt does not keep the object alive.
// Parameters are by value because they must live in the coroutine's frame across suspensions.
template<class T>
QCoro::Task<T> PreviewArchiveAccess::withPassword(std::weak_ptr<PreviewArchiveAccess> self, bool prompt,
                                                  CancelToken token, Body<T> body)
{
    std::shared_ptr<PreviewArchiveAccess> access = self.lock();
    const Source source = access ? access->m_source : nullptr;
    if (!source)
        throw ArchiveReadError(Code::unreadable);
    // Has to be asked again after each suspension, since the object may have gone or reset() may
    // have run meanwhile.
    auto current = [&self, &source] {
        const std::shared_ptr<PreviewArchiveAccess> now = self.lock();
        return now && now->m_source == source;
    };
    token.throwIfCancelled();
    // Counts prompted answers only; the first try, with the stored password or none, is not
    // included. With a limit of 3 the body would run at most four times.
    int answers = 0;
    std::optional<QString> password = access->m_password;
    // The strong reference is given up before awaiting and taken again only where members are
    // needed.
    access.reset();
    for (;;) {
        // C++ forbids co_await inside a catch handler, so the refusal is noted here and the prompt
        // follows after it.
        bool refused = false;
        T value{};
        try {
            value = co_await body(source, password);
        } catch (const ArchiveReadError& e) {
            // Errors other than a refused password pass straight to the caller, ahead of the
            // checks for cancellation and a changed source.
            if (e.code != Code::password)
                throw;
            refused = true;
        }
        // Checked even after success, so a result that arrives too late is dropped.
        token.throwIfCancelled();
        if (!current())
            throw Cancelled();
        if (!refused)
            co_return value;
        // Without prompting, the refused password stays stored; it is forgotten only on the path
        // below.
        if (!prompt)
            throw ArchiveReadError(Code::password);
        // current() has just found the object and nothing suspends in between, so the pointer is
        // not tested again.
        access = self.lock();
        access->m_password.reset();
        if (answers == answerLimit || !access->requestPassword)
            throw ArchiveReadError(Code::password);
        // Copied, so that the callback outlives the strong reference released next.
        const auto ask = access->requestPassword;
        access.reset();
        const QString name = QString::fromStdString(source->chosen()->url().lastPathComponent());
        std::optional<QString> answer = co_await ask(name);
        token.throwIfCancelled();
        // No answer means the prompt was dismissed, which counts as cancelling and not as a wrong
        // password.
        if (!current() || !answer)
            throw Cancelled();
        // An empty answer is tried like any other.
        self.lock()->m_password = answer;
        password = std::move(answer);
        ++answers;
    }
}

QCoro::Task<PreviewArchiveAccess::Records> PreviewArchiveAccess::read(std::optional<PreviewArchiveLease::Path> member,
                                                                      bool directory, bool prompt, CancelToken token)
{
    // Captures a copy of the reader and not `this`, as the object may be gone while the body runs.
    Body<Records> body = [reader = m_reader, member, directory, token](Source source, std::optional<QString> password) {
        return reader(std::move(source), member, directory, std::move(password), token);
    };
    return withPassword<Records>(weak_from_this(), prompt, token, std::move(body));
}

QCoro::Task<PreviewArchiveAccess::LeaseRef> PreviewArchiveAccess::copy(PreviewArchiveLease::Path member, URL base,
                                                                       bool cached, CancelToken token)
{
    Body<LeaseRef> body = [copier = m_copier, member, base, cached, token](Source source, std::optional<QString> password) {
        return copier(std::move(source), member, base, std::move(password), cached, token);
    };
    // A copy may always prompt, where read() leaves that to its caller.
    return withPassword<LeaseRef>(weak_from_this(), true, token, std::move(body));
}

QCoro::Task<PreviewArchiveAccess::Records> PreviewArchiveAccess::workerRecords(
    Source source, std::optional<PreviewArchiveLease::Path> member, bool directory, std::optional<QString> password,
    CancelToken token)
{
    auto work = [source, member, directory, password, token] {
        Outcome<Records> outcome;
        try {
            const std::optional<QStringList> path = member ? std::optional(listOf(*member)) : std::nullopt;
            outcome.value = ArchiveReader::records(*source, path, directory, password, workerTimeout, token);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    // The coroutine suspends here while the work runs; its exception is rethrown only after
    // resuming, so withPassword() can catch a password refusal.
    Outcome<Records> outcome = co_await OwnThread::run(std::move(work));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

void PreviewArchiveAccess::workerStream(const FileReadSource& source, const PreviewArchiveLease::Path& member,
                                        const std::optional<QString>& password, const PreviewArchiveLease::Open& open,
                                        const CancelToken& token)
{
    ArchiveReader::stream(source, listOf(member), password, open, workerTimeout, token);
}

QCoro::Task<PreviewArchiveAccess::LeaseRef> PreviewArchiveAccess::streamedCopy(Source source,
                                                                               PreviewArchiveLease::Path member, URL base,
                                                                               std::optional<QString> password,
                                                                               bool cached, CancelToken token)
{
    auto work = [source, member, base, password, cached, token] {
        Outcome<LeaseRef> outcome;
        try {
            // workerStream is handed over as the function that supplies the member's bytes, so the
            // lease code does not call ArchiveReader for them itself.
            outcome.value = PreviewArchiveLease::stream(member, base, *source, password, cached, &workerStream, token);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    Outcome<LeaseRef> outcome = co_await OwnThread::run(std::move(work));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

} // namespace vf
