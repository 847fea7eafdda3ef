/*
 * Checks two kinds of text shown to the user: the example instructions offered for a selection,
 * and the message of a plan error, which depends on the state of the on-device model. The
 * selections are PlanItem values built in memory with paths below /base, so no files are needed.
 * The error tests ask the same error object again under different states and expect the message to
 * change with them.
 */
#include "Plans/PlanGenerator.h"

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/ScriptedModel.h"

#include <QMimeDatabase>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Status = AIModel::Status;

const QDateTime taken(QDate(2024, 5, 1), QTime(14, 5), QTimeZone::utc());

// Only the name, the type and the capture date differ between items; the other optional values
// stay empty. Whether an item is a folder follows from its type, so "inode/directory" is all a row
// needs to say.
PlanItem item(const QString& name, const char* type, std::optional<QDateTime> captureDate = std::nullopt)
{
    const bool isFolder = QByteArray(type) == "inode/directory";
    return PlanItem(URL::fileURL("/base/" + name.toStdString(), isFolder), name, isFolder, QStringLiteral("Item"),
                    QMimeDatabase().mimeTypeForName(QString::fromLatin1(type)), std::nullopt, std::nullopt, std::nullopt,
                    captureDate, std::nullopt);
}

TEST(PlanSuggestions, ExamplesFollowTheSelectionInTheirOrderAndStopAtFour)
{
    // Declared in the order in which they are offered. No row expects both pdfYears and years.
    const QString photos = "Rename these photos by date taken";
    const QString screenshots = "Move screenshots older than 30 days into an Archive folder";
    const QString pdfYears = "Group these PDFs into folders by year";
    const QString years = "Group into folders by year";
    const QString kinds = "Group into folders by kind";
    const QString spaces = "Lowercase names and replace spaces with dashes";
    // Rows that look alike differ in one condition. "Screenshot.png" and "Screen Shot
    // 2020-01-01.png" bring up the screenshots example, but "screenshot 1.png" doesn't, because
    // case counts. A capture date brings up the photos example for pictures, not for a PDF. Where
    // all five apply, the one about spaces comes fifth and is dropped.
    const struct {
        const char* name;
        std::vector<PlanItem> items;
        QStringList expected;
    } cases[] = {
        {"two photos and one PDF",
         {item("a.jpg", "image/jpeg", taken), item("b.jpg", "image/jpeg", taken), item("c.pdf", "application/pdf")},
         {photos, years}},
        {"a screenshot, two PDFs, a text and a folder",
         {item("Screen Shot 2020-01-01.png", "image/png"), item("notes.TXT", "text/plain"),
          item("Report.pdf", "application/pdf"), item("report.PDF", "application/pdf"), item("Old", "inode/directory")},
         {screenshots, pdfYears, kinds, spaces}},
        {"all five apply",
         {item("Screen Shot 2020-01-01.png", "image/png", taken), item("notes.TXT", "text/plain"),
          item("Report.pdf", "application/pdf"), item("report.PDF", "application/pdf"), item("Old", "inode/directory")},
         {photos, screenshots, pdfYears, kinds}},
        {"a lower-case screenshot and a dated PDF",
         {item("screenshot 1.png", "image/png"), item("scan.pdf", "application/pdf", taken)},
         {spaces}},
        {"a picture without a capture date", {item("Screenshot.png", "image/png")}, {screenshots}},
        {"three names without extensions count as one",
         {item("a", "text/plain"), item("b", "text/plain"), item("C", "inode/directory")},
         {years}},
        {"nothing selected", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so a wrong order fails just as a missing or an extra example does.
        EXPECT_EQ(PlanGenerator::suggestions(c.items), c.expected);
    }
}

TEST(PlanErrorText, NotUnderstoodSaysWhatTheModelsStatusLeavesTheUserToDo)
{
    // Opens the message for every status except `available`, where the model was there to try and
    // the advice is to rephrase.
    const QString rules = "VellFiles’s built-in rules don’t cover this request. ";
    const struct {
        Status status;
        QString text;
    } cases[] = {
        {Status::available, "VellFiles couldn’t turn this request into file operations. Try rephrasing it."},
        {Status::deviceNotEligible, rules + "Try describing it like “rename these photos by date taken” or “move PDFs "
                                            "into a folder named Invoices”."},
        {Status::appleIntelligenceNotEnabled, rules + "Turn on the on-device model to plan anything you can describe."},
        {Status::modelNotReady, rules + "The on-device model is still getting ready. Try again in a little while."},
        {Status::unsupportedLanguage, rules + "The on-device model doesn’t support your computer’s language yet."},
        {Status::disabled, rules + "On-device model features are turned off."},
    };
    // Both errors are made once and asked under each status: the first must answer differently
    // each time, the second must always say the same.
    const PlanError notUnderstood = PlanError::notUnderstood({"Group into folders by year"});
    const PlanError nothingSelected = PlanError::nothingSelected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(notUnderstood.errorDescription(c.status), c.text);
        EXPECT_EQ(nothingSelected.errorDescription(c.status), "Select the files you want to change first.");
    }
    // The examples travel with the error in a field of their own and are no part of its message.
    EXPECT_EQ(notUnderstood.suggestions, QStringList {"Group into folders by year"});
    EXPECT_TRUE(nothingSelected.suggestions.isEmpty());
}

TEST(PlanErrorText, TheStatusIsReadWhenTheMessageIsAskedFor)
{
    const QString rules = "VellFiles’s built-in rules don’t cover this request. ";
    const PlanError error = PlanError::notUnderstood({});
    auto model = test::ScriptedModel::make();
    {
        // Keeps the variable unset during this block, so a value in the environment of the test
        // run can't switch the model off.
        test::ScopedVariable enabled(AIModel::disabledVariable, std::nullopt);
        EXPECT_EQ(error.errorDescription(*model),
                  "VellFiles couldn’t turn this request into file operations. Try rephrasing it.");
        // The error already exists when the model changes. The new message proves that the status
        // is looked up on each call and not stored when the error is made.
        model->availabilityValue = LanguageModel::Availability::notEnabled;
        EXPECT_EQ(error.errorDescription(*model), rules + "Turn on the on-device model to plan anything you can describe.");
        // This system's own model: none.
        EXPECT_EQ(error.message(), rules + "Try describing it like “rename these photos by date taken” or “move PDFs "
                                           "into a folder named Invoices”.");
    }
    // The model still reports notEnabled here, so this also shows that the variable takes
    // precedence over what the model says.
    test::ScopedVariable disabled(AIModel::disabledVariable, "1");
    EXPECT_EQ(error.errorDescription(*model), rules + "On-device model features are turned off.");
}

} // namespace
} // namespace vf
