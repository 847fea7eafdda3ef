/*
 * Hands the process arguments to the worker and returns its exit status.
 */
#include "MediaWorker/MediaWorker.h"

int main(int argc, char** argv)
{
    return vf::MediaWorker::run(argc, argv);
}
