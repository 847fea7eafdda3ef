/*
 * Starts the service with the default timers, each replaced by its VF_SERVICE_ macro's
 * milliseconds when the build defines it.
 */
#include "ArchiveService/ServiceProcess.h"

int main(int argc, char** argv)
{
    vf::ServiceProcess::Timing timing;
    // Test builds shorten the timers.
#ifdef VF_SERVICE_KILL_MS
    timing.killAfter = std::chrono::milliseconds(VF_SERVICE_KILL_MS);
#endif
#ifdef VF_SERVICE_IDLE_MS
    timing.idleTime = std::chrono::milliseconds(VF_SERVICE_IDLE_MS);
#endif
    return vf::ServiceProcess::main(argc, argv, timing);
}
