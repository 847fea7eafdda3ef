#include "Platform/ThreadSanitizer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

constexpr char kPlantVariable[] = "VF_PLANT_A_RACE";

int g_planted = 0;

// Runs only as the child of the test below: two threads write one plain int and nothing orders
// the writes. One side runs in Qt's thread pool, so Qt frames are in the report's stacks.
TEST(PlantedRace, APlainIntWrittenFromQtsPoolAndTheMainThread)
{
    if (!qEnvironmentVariableIsSet(kPlantVariable))
        GTEST_SKIP() << "runs as the child of ThreadSanitizer.APlantedRaceBesideQtIsReported";
    QThreadPool pool;
    pool.start([] { g_planted = 1; });
    g_planted = 2;
    pool.waitForDone();
    // Read, so that the writes are not dropped as dead.
    EXPECT_TRUE(g_planted == 1 || g_planted == 2);
}

// The suppressions must not hide a race in our code because a library's frame is in its stack.
TEST(ThreadSanitizer, APlantedRaceBesideQtIsReported)
{
    if (!vf::kThreadSanitizer)
        GTEST_SKIP() << "not built with ThreadSanitizer: there is no report to look for";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPlantVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
                       QStringLiteral("suppressions=" VF_TSAN_SUPPRESSIONS " halt_on_error=0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PlantedRace.APlainIntWrittenFromQtsPoolAndTheMainThread")});
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the child did not end";
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("WARNING: ThreadSanitizer: data race"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("libQt6Core.so"))) << "no Qt frame in the report: " << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("g_planted"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("ThreadSanitizer: failed"))) << errors.toStdString();
}

} // namespace
