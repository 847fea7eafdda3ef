#pragma once

namespace vf {

class TransferQueue;

// The file commands of the panes, carried out through the transfer queue. Stand-in: no commands yet.
class FileCommands {
public:
    explicit FileCommands(TransferQueue& transfers) : m_transfers(transfers) {}
    TransferQueue& transfers() const noexcept { return m_transfers; }

private:
    TransferQueue& m_transfers;
};

} // namespace vf
