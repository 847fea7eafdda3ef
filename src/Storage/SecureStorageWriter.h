#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "Storage/SecureStorage.h"

#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vf::SecureStorage {

class Context;

// Streams plaintext into a new sealed file (format version 2) next to the target and puts it in
// place at commit(). A writer dropped without commit() removes its temporary file.
class Writer {
public:
    // Throws Failure when the context has no key, PosixError when the temporary cannot be made (ELOOP
    // when a symbolic link stands for one of the storage's own folders on the way).
    Writer(const URL& url, const Context& storage);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Appends plaintext. Never throws: a failure is reported by commit().
    void write(QByteArrayView bytes);
    // Seals the final chunk, flushes the file to disk, renames it over the target and flushes the
    // folder. Throws Failure (write, seal or flush failed) or PosixError (rename failed); the
    // temporary is gone either way.
    void commit();

    const URL& url() const noexcept { return m_url; }
    const std::string& temporary() const noexcept { return m_temporary; }

private:
    void flush(bool final);
    void writeAll(const std::byte* data, std::size_t size);
    void discardTemporary();

    URL m_url;
    FileDescriptor m_folder;
    std::string m_temporaryName;
    std::string m_temporary;
    Key m_key{};
    int m_fd = -1;
    std::vector<std::byte> m_buffer;   // plaintext not yet sealed, capacity of one chunk
    std::vector<std::byte> m_frame;    // length field and sealed box of one chunk
    std::uint64_t m_chunkIndex = 0;
    bool m_failed = false;
    std::array<std::byte, 16> m_salt{};
    std::string m_name;
};

} // namespace vf::SecureStorage
