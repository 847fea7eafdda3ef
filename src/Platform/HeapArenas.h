#pragma once

namespace vf::HeapArenas {

// Threads other than the main one allocate from heaps of glibc's own, which grow by one
// mprotect() per page or so. Each call holds the process's memory map for writing, so threads
// that allocate much at once (the entries of a big folder, on the readers and the pool) wait on
// each other, and every mapping and page population waits on them: 40,000 calls for the first
// million-file listing. Once the calling thread's heap is in real use, this makes it writable far
// ahead and gives the pages back at once: growing within it later needs no call. Cheap when the
// heap is little used or was widened far enough; does nothing for the main heap or where the C
// library is another.
void widenForThisThread() noexcept;

} // namespace vf::HeapArenas
