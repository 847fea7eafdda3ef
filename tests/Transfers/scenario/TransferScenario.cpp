// transfer-scenario: one engine copy in a process of its own, so that a test can run it as another
// user or kill it at a named moment.
//
//     transfer-scenario copy SOURCE DESTINATION [--clone]
//     transfer-scenario repair SOURCE DESTINATION
//     transfer-scenario retry SOURCE DESTINATION [--move]
//     transfer-scenario perform SOURCE DESTINATION copy|move|rename [--replace]
//
// "repair" copies, prints the outcome, waits for a line on its input (the test changes the disk
// meanwhile) and repairs the copy in place with what the copy made; "retry" performs the item,
// prints the result, waits the same way and retries the item's failures. Each prints one JSON
// object a line. A stop point of "repair" applies to the repair only. "perform" carries out one
// item as a job does; with a stop point it ends there at once with _exit(75), as a kill would
// leave it, after printing "stopped".
//
// VF_SCENARIO_STOP names the moment at which it prints "stopped" and waits to be killed:
//   inside-file      after the first piece of a file's data was written
//   after-file       when the first file has landed
//   before-cleanup   when a folder's contents are in but its metadata is not
//   (perform)        any named point of the engine's per-item flow ("mid-tree", "after-landing",
//                    "before-replace-flush", "during-flush", "after-exchange", "after-setting-aside", "before-removing-source")
// Otherwise it prints the outcome as one JSON object.

#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine+Repair.h"
#include "Transfers/TransferEngine+Retry.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

using What = vf::Platform::Copier::What;
using Stage = vf::Platform::Copier::Stage;

bool isStopPoint(const char* point, What what, Stage stage)
{
    if (std::strcmp(point, "inside-file") == 0)
        return what == What::copyData && stage == Stage::progress;
    if (std::strcmp(point, "after-file") == 0)
        return what == What::recurseFile && stage == Stage::finish;
    if (std::strcmp(point, "before-cleanup") == 0)
        return what == What::recurseDirCleanup && stage == Stage::start;
    return false;
}

[[noreturn]] void stopHere()
{
    std::fputs("stopped\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QJsonValue text(const std::optional<vf::URL>& url)
{
    return url ? QJsonValue(text(url->path())) : QJsonValue();
}

QJsonObject outcomeObject(const vf::TransferEngine::CopyOutcome& outcome)
{
    QJsonArray errors;
    for (const auto& error : outcome.errors)
        errors.append(QJsonObject {{"source", text(error.source)}, {"message", error.message}});
    QJsonArray created;
    for (const auto& [path, identity] : outcome.created)
        created.append(text(path));
    return {{"fatal", outcome.fatal ? QJsonValue(*outcome.fatal) : QJsonValue()},
            {"destinationExisted", outcome.destinationExisted},
            {"cancelled", outcome.cancelled},
            {"cloned", outcome.cloned},
            {"errors", errors},
            {"created", created}};
}

const char* outcomeName(vf::TransferItem::Outcome outcome)
{
    using Outcome = vf::TransferItem::Outcome;
    switch (outcome) {
    case Outcome::pending: return "pending";
    case Outcome::done: return "done";
    case Outcome::partial: return "partial";
    case Outcome::failed: return "failed";
    case Outcome::skipped: return "skipped";
    case Outcome::cancelled: return "cancelled";
    }
    return "?";
}

const char* stageName(vf::TransferFailure::Stage stage)
{
    using Stage = vf::TransferFailure::Stage;
    switch (stage) {
    case Stage::item: return "item";
    case Stage::copy: return "copy";
    case Stage::verify: return "verify";
    case Stage::removeSource: return "removeSource";
    }
    return "?";
}

QJsonObject resultObject(const vf::TransferItemResult& result)
{
    QJsonArray failures;
    for (const auto& failure : result.failures)
        failures.append(QJsonObject {{"stage", stageName(failure.stage)},
                                     {"source", text(failure.source.path())},
                                     {"destination", text(failure.destination)},
                                     {"message", failure.message},
                                     {"retryTarget", failure.retryTarget.has_value()}});
    return {{"outcome", outcomeName(result.outcome)},
            {"failures", failures},
            {"sourceRemoved", result.sourceRemoved},
            {"landed", result.landed.has_value()},
            {"created", qsizetype(result.created.size())}};
}

void print(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The test changes the disk between the two attempts and then sends a line.
void waitForTheTest()
{
    std::string line;
    std::getline(std::cin, line);
}

vf::TransferEngine::CopyHooks stopHooks()
{
    vf::TransferEngine::CopyHooks hooks;
    if (const char* point = std::getenv("VF_SCENARIO_STOP"))
        hooks.observe = [point](What what, Stage stage, const char*, const char*) {
            if (isStopPoint(point, what, stage))
                stopHere();
        };
    return hooks;
}

int repair(const vf::URL& source, const vf::URL& destination)
{
    vf::TransferControl control;
    vf::TransferProgress progress;
    const auto first = vf::TransferEngine::copy(source, destination, false, control, progress);
    print(outcomeObject(first));
    waitForTheTest();
    print(outcomeObject(
        vf::TransferEngine::repairOwnedDirectory(source, destination, first.created, false, control, progress, stopHooks())));
    return 0;
}

int retry(const vf::URL& source, const vf::URL& destination, bool move)
{
    vf::TransferItem item;
    item.source = source;
    item.destination = destination;
    item.operation = move ? vf::TransferItem::Operation::copyThenDelete : vf::TransferItem::Operation::copy;
    item.expected = vf::FileIdentity::read(source.path());
    vf::TransferEngine::Options options;
    options.clone = false;
    vf::TransferControl control;
    vf::TransferProgress progress;
    const auto first = vf::TransferEngine::perform(0, item, options, control, progress);
    print(resultObject(first));
    waitForTheTest();
    print(resultObject(
        vf::TransferEngine::retry(0, item, first.landed, first.failures, options, control, progress)));
    return 0;
}

// Ends the process where the test asked, leaving the disk as a kill there would.
void exitAtStopPoint(const char* point, const vf::URL&)
{
    static const char* stopAt = std::getenv("VF_SCENARIO_STOP");
    if (stopAt && std::strcmp(point, stopAt) == 0) {
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
        ::_exit(75);
    }
}

int perform(const vf::URL& source, const vf::URL& destination, const char* operation, bool replace)
{
    using Operation = vf::TransferItem::Operation;
    vf::TransferItem item;
    item.source = source;
    item.destination = destination;
    item.operation = std::strcmp(operation, "move") == 0     ? Operation::copyThenDelete
                     : std::strcmp(operation, "rename") == 0 ? Operation::rename
                                                             : Operation::copy;
    if (replace)
        item.decision = vf::ConflictDecision::replace;
    item.expected = vf::FileIdentity::read(source.path());
    if (std::getenv("VF_SCENARIO_STOP"))
        vf::TransferEngine::Testing::setStepHook(&exitAtStopPoint);
    vf::TransferControl control;
    vf::TransferProgress progress;
    print(resultObject(vf::TransferEngine::perform(0, item, {}, control, progress)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "perform") == 0)
        return perform(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), argv[4],
                       argc > 5 && std::strcmp(argv[5], "--replace") == 0);
    if (argc >= 4 && std::strcmp(argv[1], "repair") == 0)
        return repair(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "retry") == 0)
        return retry(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), argc > 4 && std::strcmp(argv[4], "--move") == 0);
    if (argc < 4 || std::strcmp(argv[1], "copy") != 0) {
        std::fputs("usage: transfer-scenario copy|repair|retry|perform SOURCE DESTINATION [--clone|--move|OPERATION]\n",
                   stderr);
        return 2;
    }
    const bool clone = argc > 4 && std::strcmp(argv[4], "--clone") == 0;
    const vf::TransferEngine::CopyHooks hooks = stopHooks();
    vf::TransferControl control;
    vf::TransferProgress progress;
    print(outcomeObject(vf::TransferEngine::copy(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), clone, control,
                                                 progress, hooks)));
    return 0;
}
