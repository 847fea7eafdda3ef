#include "ArchiveService/ServiceProcess.h"

#ifndef VF_SERVICE_KILL_MS
#define VF_SERVICE_KILL_MS 25000
#endif

int main(int argc, char** argv)
{
    return vf::ServiceProcess::main(argc, argv, std::chrono::milliseconds(VF_SERVICE_KILL_MS));
}
