/*
 * Hands the command line to TextWorker::run() and exits with its status.
 */
#include "TextWorker/TextWorker.h"

int main(int argc, char** argv)
{
    return vf::TextWorker::run(argc, argv);
}
