/*
 * Passes the process's arguments to the model worker and exits with the code it returns.
 */
#include "ModelWorker/ModelWorker.h"

int main(int argc, char** argv)
{
    return vf::ModelWorker::run(argc, argv);
}
