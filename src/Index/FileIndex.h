#pragma once

namespace vf {

// Stand-in for the index of file names and folder sizes: nothing is indexed, so it never has
// data to search. The real index posts its notifications with itself as the object.
class FileIndex {
public:
    // Posted when indexed content changed; the IndexChanges under `changesKey`.
    static constexpr char didChangeName[] = "VellFilesIndexDidChange";
    static constexpr char phaseDidChangeName[] = "VellFilesIndexPhaseDidChange";
    static constexpr char changesKey[] = "changes";

    virtual ~FileIndex() = default;
    // Writes what the index holds to disk now; waits for the write.
    virtual void saveNow() {}
    // True once an index store exists (loaded or scanned).
    virtual bool isReady() const { return false; }
};

} // namespace vf
