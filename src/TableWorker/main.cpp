/*
 * Hands the worker its three limits, taken from the command line, and exits with the status it
 * returns.
 */
#include "TableWorker/TableWorker.h"

#include "WorkerSandbox/WorkerSandbox.h"

int main(int argc, char** argv)
{
    return vf::TableWorker::run(vf::WorkerSandbox::option(argc, argv, "--cpu-limit"),
                                vf::WorkerSandbox::option(argc, argv, "--memory-limit"),
                                vf::WorkerSandbox::option(argc, argv, "--heap-limit"));
}
