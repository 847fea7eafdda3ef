/*
 * Creates the job's serial queue on first use and hands out that same queue afterwards.
 */
#include "Transfers/TransferWorker.h"

namespace vf {

TransferWorker::TransferWorker(std::string label) : m_label(std::move(label)) {}

TransferWorker::~TransferWorker() = default;

SerialQueue& TransferWorker::queue()
{
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(m_label);
    return *m_queue;
}

} // namespace vf
