/*
 * Answers one request about an SQLite database already open as descriptor 3: its table list, one
 * page of rows, or both. run caps SQLite's heap, records the file's status, starts the
 * confinement, reads the request, opens the database through a private read-only layer and writes
 * a binary answer. The order matters: the heap hooks must be in place before SQLite starts, and
 * the layer relies on the recorded status. Output passes through one buffer and a total cap, while
 * time, processor and memory limits act through SQLite's progress callback. The counters are
 * globals that run does not reset.
 */
#include "TableWorker/TableWorker.h"

#include "WorkerFormats/TableFormats.h"
#include "WorkerFormats/WorkerStatus.h"
#include "WorkerSandbox/WorkerSandbox.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vf::TableWorker {

namespace {

namespace Formats = TableFormats;

constexpr int source = 3;
constexpr char databaseName[] = "vellfiles.sqlite";
constexpr char layerName[] = "vellfiles-readonly";

// --- SQLite's memory, under a ceiling -------------------------------------------------------

std::int64_t g_ceiling = 0;
std::atomic<std::int64_t> g_used{0};

// Claims n bytes, or none at all. Subtracting from the ceiling avoids an overflowing sum: with a
// ceiling of 100 and 90 in use, 10 passes and 11 is refused. A failed exchange reloads used, so
// the test is made again on the new value.
bool reserve(std::int64_t n)
{
    std::int64_t used = g_used.load();
    do {
        if (used > g_ceiling || g_ceiling - used < n)
            return false;
    } while (!g_used.compare_exchange_weak(used, used + n));
    return true;
}

// Each block starts with eight extra bytes that hold the asked size, and SQLite gets the address
// after them. release, resize and blockSize read the size back from there, so a pointer from
// elsewhere must not reach them. The eight bytes count towards the ceiling.
void* allocate(int n)
{
    if (n <= 0 || !reserve(std::int64_t(n) + 8))
        return nullptr;
    auto* block = static_cast<std::int64_t*>(std::malloc(std::size_t(n) + 8));
    if (!block) {
        g_used -= std::int64_t(n) + 8;
        return nullptr;
    }
    *block = n;
    return block + 1;
}

void release(void* memory)
{
    if (!memory)
        return;
    std::int64_t* block = static_cast<std::int64_t*>(memory) - 1;
    g_used -= *block + 8;
    std::free(block);
}

void* resize(void* memory, int n)
{
    if (!memory)
        return allocate(n);
    if (n <= 0) {
        release(memory);
        return nullptr;
    }
    std::int64_t* block = static_cast<std::int64_t*>(memory) - 1;
    const std::int64_t old = *block;
    // Growing claims only the difference, 16 bytes from 24 to 40, and does so before realloc; on
    // either failure the old block and its count stay valid, as SQLite expects.
    if (n > old) {
        if (!reserve(n - old))
            return nullptr;
        auto* grown = static_cast<std::int64_t*>(std::realloc(block, std::size_t(n) + 8));
        if (!grown) {
            g_used -= n - old;
            return nullptr;
        }
        *grown = n;
        return grown + 1;
    }
    auto* shrunk = static_cast<std::int64_t*>(std::realloc(block, std::size_t(n) + 8));
    if (!shrunk)
        return nullptr;
    g_used -= old - n;
    *shrunk = n;
    return shrunk + 1;
}

int blockSize(void* memory)
{
    return memory ? int(*(static_cast<std::int64_t*>(memory) - 1)) : 0;
}

int rounded(int n)
{
    // Rounds up to a multiple of eight: 13 becomes 16. The upper bound is the largest int that is
    // such a multiple, so adding 7 cannot overflow; 0 means the size cannot be met.
    return n >= 1 && n <= 2'147'483'640 ? (n + 7) & ~7 : 0;
}

int initialise(void*) { return SQLITE_OK; }
void shutdown(void*) {}

// Must run before sqlite3_initialize, because sqlite3_config refuses these options once the
// library has started.
int quota(std::int64_t ceiling)
{
    g_ceiling = ceiling;
    static const sqlite3_mem_methods methods = {allocate, release, resize, blockSize, rounded, initialise, shutdown,
                                                nullptr};
    if (const int set = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods); set != SQLITE_OK)
        return set;
    // No page cache allocated ahead: a page of rows reads a handful of pages, and the twenty
    // made ready by default (over a megabyte at the largest page size) were each written once
    // and unmapped again at every start.
    return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

// --- The read-only file-system layer over descriptor 3 --------------------------------------

struct stat g_status {};
// True once run has filled g_status; openFile refuses to open anything before that.
bool g_described = false;

// base has to come first: SQLite passes sqlite3_file pointers to the methods below, which cast
// them to File. SQLite provides the memory, szOsFile bytes of it.
struct File {
    sqlite3_file base;
    int fd;
    sqlite3_int64 size;
};

int closeFile(sqlite3_file* file)
{
    auto* f = reinterpret_cast<File*>(file);
    if (f->fd >= 0)
        ::close(f->fd);
    f->fd = -1;
    return SQLITE_OK;
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    auto* f = reinterpret_cast<File*>(file);
    if (amount < 0 || offset < 0 || offset > INT64_MAX - amount)
        return SQLITE_IOERR_READ;
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        // pread may deliver less than asked, hence the loop, and it does not move the offset that
        // duplicated descriptors share.
        const ssize_t got = ::pread(f->fd, out + done, std::size_t(amount - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0) {
            // SQLite requires the unread part of the buffer to be zeroed on a short read.
            std::memset(out + done, 0, std::size_t(amount - done));
            return SQLITE_IOERR_SHORT_READ;
        }
        done += int(got);
    }
    return SQLITE_OK;
}

int writeFile(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int truncateFile(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int syncFile(sqlite3_file*, int) { return SQLITE_OK; }
int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    *size = reinterpret_cast<File*>(file)->size;
    return SQLITE_OK;
}
int lockFile(sqlite3_file*, int) { return SQLITE_OK; }
int checkReservedLock(sqlite3_file*, int* held)
{
    *held = 0;
    return SQLITE_OK;
}
int fileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int sectorSize(sqlite3_file*) { return 4096; }
// Immutable: SQLite neither locks nor looks for a journal or a write-ahead log.
int deviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// Version 1: no shared memory, no memory mapping.
sqlite3_io_methods makeFileMethods()
{
    sqlite3_io_methods methods {};
    methods.iVersion = 1;
    methods.xClose = closeFile;
    methods.xRead = readFile;
    methods.xWrite = writeFile;
    methods.xTruncate = truncateFile;
    methods.xSync = syncFile;
    methods.xFileSize = fileSize;
    methods.xLock = lockFile;
    methods.xUnlock = lockFile;
    methods.xCheckReservedLock = checkReservedLock;
    methods.xFileControl = fileControl;
    methods.xSectorSize = sectorSize;
    methods.xDeviceCharacteristics = deviceCharacteristics;
    return methods;
}

const sqlite3_io_methods fileMethods = makeFileMethods();

int openFile(sqlite3_vfs* layer, sqlite3_filename, sqlite3_file* file, int flags, int* outFlags)
{
    auto* f = reinterpret_cast<File*>(file);
    // A null pMethods tells SQLite there is nothing to close if this open fails, so it is set
    // before the first return.
    f->base.pMethods = nullptr;
    f->fd = -1;
    // Admits only the main database opened for reading; journals and temporary files are refused.
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !(flags & SQLITE_OPEN_READONLY) || (flags & SQLITE_OPEN_READWRITE)
        || (flags & SQLITE_OPEN_CREATE))
        return SQLITE_CANTOPEN;
    if (!g_described || !S_ISREG(g_status.st_mode) || g_status.st_size < 0)
        return SQLITE_CANTOPEN;
    const int from = *static_cast<int*>(layer->pAppData);
    // SQLite closes what it opens, so it gets its own duplicate and descriptor 3 stays open.
    const int fd = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return SQLITE_CANTOPEN;
    f->fd = fd;
    f->size = g_status.st_size;
    f->base.pMethods = &fileMethods;
    if (outFlags)
        *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int deleteFile(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

// Reports the one known name as present and readable, and other names, such as that of a journal,
// as absent. A question about write access gets 0 for any name.
int accessFile(sqlite3_vfs*, const char* name, int flags, int* result)
{
    *result = flags != SQLITE_ACCESS_READWRITE && std::strcmp(name, databaseName) == 0;
    return SQLITE_OK;
}

int fullPath(sqlite3_vfs*, const char*, int size, char* out)
{
    // The name has 16 characters plus its zero, so size must be at least 17. The asked name is
    // ignored: every path becomes this one.
    if (size <= int(sizeof databaseName - 1))
        return SQLITE_CANTOPEN;
    std::memcpy(out, databaseName, sizeof databaseName);
    return SQLITE_OK;
}

void* noLibrary(sqlite3_vfs*, const char*) { return nullptr; }
void noLibraryError(sqlite3_vfs*, int size, char* out)
{
    if (size > 0)
        out[0] = 0;
}
void (*noSymbol(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void closeNoLibrary(sqlite3_vfs*, void*) {}

// The four functions below forward to the platform's default layer, so openDatabase has to set
// this before it registers g_layer.
sqlite3_vfs* g_default = nullptr;
int randomness(sqlite3_vfs*, int n, char* out) { return g_default->xRandomness(g_default, n, out); }
int sleepFor(sqlite3_vfs*, int microseconds) { return g_default->xSleep(g_default, microseconds); }
int currentTime(sqlite3_vfs*, double* now) { return g_default->xCurrentTime(g_default, now); }
int lastError(sqlite3_vfs*, int size, char* out)
{
    return g_default->xGetLastError ? g_default->xGetLastError(g_default, size, out) : 0;
}

int g_source = source;
sqlite3_vfs g_layer {};

// On failure the handle may still have been set, so the caller closes it either way. The layer is
// registered without becoming the default (the 0) and is chosen by name in the open call.
int openDatabase(sqlite3** database)
{
    // Started here, so that too small a heap reads as a lack of memory, not as a missing layer.
    if (const int started = sqlite3_initialize(); started != SQLITE_OK)
        return started;
    g_default = sqlite3_vfs_find(nullptr);
    if (!g_default)
        return SQLITE_CANTOPEN;
    g_layer = {};
    g_layer.iVersion = 1;
    g_layer.szOsFile = int(sizeof(File));
    g_layer.mxPathname = 64;
    g_layer.zName = layerName;
    g_layer.pAppData = &g_source;
    g_layer.xOpen = openFile;
    g_layer.xDelete = deleteFile;
    g_layer.xAccess = accessFile;
    g_layer.xFullPathname = fullPath;
    g_layer.xDlOpen = noLibrary;
    g_layer.xDlError = noLibraryError;
    g_layer.xDlSym = noSymbol;
    g_layer.xDlClose = closeNoLibrary;
    g_layer.xRandomness = randomness;
    g_layer.xSleep = sleepFor;
    g_layer.xCurrentTime = currentTime;
    g_layer.xGetLastError = lastError;
    if (const int registered = sqlite3_vfs_register(&g_layer, 0); registered != SQLITE_OK)
        return registered;
    return sqlite3_open_v2(databaseName, database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                           layerName);
}

// --- Output, capped ---------------------------------------------------------------------------

std::int64_t g_written = 0;
bool g_outputFailed = false;
// A page goes out in a few large writes rather than one per row: each system call passes the
// filter, and each write wakes the reader.
std::string g_pending;
constexpr std::size_t flushSize = 65'536;

bool flush()
{
    if (!g_outputFailed && !g_pending.empty() && !WorkerSandbox::emit(g_pending.data(), g_pending.size()))
        g_outputFailed = true;
    g_pending.clear();
    return !g_outputFailed;
}

// Bytes count against outputLimit when accepted, not when written, and a piece that would pass the
// limit is refused whole. Small pieces wait in g_pending: with 65,000 bytes waiting, 600 more pass
// flushSize and trigger a flush.
bool emit(const void* bytes, std::size_t n)
{
    if (g_outputFailed)
        return false;
    if (std::int64_t(n) > Formats::outputLimit - g_written) {
        g_outputFailed = true;
        return false;
    }
    g_written += std::int64_t(n);
    // Waiting bytes have to go out first, to keep the order of the answer.
    if (n >= flushSize) {
        // A large row is written as it is, not copied.
        if (flush() && !WorkerSandbox::emit(bytes, n))
            g_outputFailed = true;
        return !g_outputFailed;
    }
    g_pending.append(static_cast<const char*>(bytes), n);
    return g_pending.size() < flushSize || flush();
}

// Writes the lowest width bytes, highest first: 258 in two bytes gives 1, 2.
void appendNumber(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Four bytes of length, then the bytes. A null text still writes the length given, so callers pass
// 0 with it.
void appendString(std::string& out, const char* text, std::size_t length)
{
    appendNumber(out, length, 4);
    out.append(text ? text : "", text ? length : 0);
}

bool emitString(const std::string& bytes) { return emit(bytes.data(), bytes.size()); }

// --- Deadlines ----------------------------------------------------------------------------------

double monotonicTime()
{
    timespec now{};
    // If the clock fails, the huge result makes a deadline taken earlier count as passed, so the
    // query stops.
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 1e100;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// SQLite calls this at intervals while a statement runs; a nonzero result ends the statement with
// SQLITE_INTERRUPT. A null deadline stops it at the first call.
int progress(void* deadline)
{
    return !deadline || monotonicTime() > *static_cast<double*>(deadline) || WorkerSandbox::overCpu()
        || WorkerSandbox::overMemory();
}

// --- The table list ---------------------------------------------------------------------------

struct Entry {
    std::string name;
    bool isView = false;
    // -1 stands for not known: views, and tables whose count failed or was not reached in time.
    std::int64_t rowCount = -1;
};

// Lists first, then counts. The list must be complete, so an error or timeout there fails the
// call, whereas a count query that fails only leaves rowCount at -1.
int tables(sqlite3* database, std::vector<Entry>& list)
{
    // The handler keeps the address of this local, so it must be removed before the function
    // returns.
    double deadline = monotonicTime() + 2;
    sqlite3_progress_handler(database, 1000, progress, &deadline);
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(database,
                                    "SELECT name,type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
                                    "'sqlite_%' AND length(CAST(name AS BLOB))<=1200 ORDER BY type,name COLLATE NOCASE "
                                    "LIMIT 500",
                                    -1, &statement, nullptr);
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(statement);
        if (result != SQLITE_ROW)
            break;
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_blob(statement, 0));
        const int length = sqlite3_column_bytes(statement, 0);
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        if (list.size() == Formats::tableLimit) {
            result = SQLITE_TOOBIG;
            break;
        }
        // A zero within the name is refused, because the count query takes the name through
        // c_str() and would see only its first part.
        if (!name || length <= 0 || std::size_t(length) > Formats::nameByteLimit
            || std::memchr(name, 0, std::size_t(length)) || !type) {
            result = SQLITE_CORRUPT;
            break;
        }
        list.push_back({std::string(name, std::size_t(length)), std::strcmp(type, "view") == 0, -1});
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(database, 0, nullptr, nullptr);
    if (result != SQLITE_DONE)
        return result;

    const double start = monotonicTime();
    for (Entry& entry : list) {
        // The 1.5 seconds are checked only between tables and one count may take about 0.3, so the
        // counting lasts roughly 1.8 seconds at most.
        if (monotonicTime() - start >= 1.5)
            break;
        if (entry.isView)
            continue;
        // The name reaches SQL only as a quoted identifier.
        char* query = sqlite3_mprintf("SELECT count(*) FROM \"%w\"", entry.name.c_str());
        if (!query)
            return SQLITE_NOMEM;
        double countDeadline = monotonicTime() + 0.3;
        sqlite3_progress_handler(database, 1000, progress, &countDeadline);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(database, query, -1, &count, nullptr) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
            entry.rowCount = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        sqlite3_free(query);
        sqlite3_progress_handler(database, 0, nullptr, nullptr);
    }
    return SQLITE_OK;
}

bool emitTables(const std::vector<Entry>& list)
{
    std::string out;
    appendNumber(out, list.size(), 2);
    for (const Entry& entry : list) {
        appendString(out, entry.name.data(), entry.name.size());
        out.push_back(char(entry.isView ? 1 : 0));
        appendNumber(out, std::uint64_t(entry.rowCount), 8);
    }
    return emitString(out);
}

// --- One page of rows -----------------------------------------------------------------------

Formats::PageStatus statusOf(int result)
{
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR.
    switch (result & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
        return Formats::PageStatus::limit;
    case SQLITE_INTERRUPT:
        return Formats::PageStatus::interrupted;
    default:
        return Formats::PageStatus::error;
    }
}

// Sends the column names, then each row behind a 1, then a 0 with the more flag, the status and a
// message. A failed query is reported in that closing part and the function still returns
// SQLITE_OK; only failed output gives an error.
int rows(sqlite3* database, const std::string& name, std::uint64_t offset)
{
    double deadline = monotonicTime() + 3;
    sqlite3_progress_handler(database, 1000, progress, &deadline);
    // One row more than a page is asked for; if it arrives, more is set and the row is not sent.
    char* query = sqlite3_mprintf("SELECT * FROM \"%w\" LIMIT %u OFFSET %llu", name.c_str(),
                                  unsigned(Formats::rowLimit + 1), static_cast<unsigned long long>(offset));
    sqlite3_stmt* statement = nullptr;
    int result = query ? sqlite3_prepare_v2(database, query, -1, &statement, nullptr) : SQLITE_NOMEM;
    sqlite3_free(query);
    auto status = Formats::PageStatus::complete;
    std::string message;
    bool more = false;
    bool ok = true;
    std::string out;
    const int columns = result == SQLITE_OK ? std::min(sqlite3_column_count(statement), int(Formats::columnLimit)) : 0;
    appendNumber(out, std::uint64_t(columns), 2);
    for (int c = 0; c < columns; ++c) {
        const char* column = sqlite3_column_name(statement, c);
        const std::size_t length = column ? std::min(std::strlen(column), Formats::nameByteLimit) : 0;
        appendString(out, column, length);
    }
    ok = emitString(out);
    if (result != SQLITE_OK) {
        status = statusOf(result);
    } else {
        // Covers the text and number bytes of the whole page. Nulls and blobs do not draw on it,
        // as a blob sends only its size.
        std::int64_t budget = Formats::pageByteLimit;
        std::size_t sent = 0;
        while (ok) {
            result = sqlite3_step(statement);
            if (result == SQLITE_DONE)
                break;
            if (result != SQLITE_ROW) {
                status = statusOf(result);
                break;
            }
            if (sent == Formats::rowLimit) {
                more = true;
                break;
            }
            std::string row(1, char(1));
            for (int c = 0; c < columns && status == Formats::PageStatus::complete; ++c) {
                // Read before sqlite3_column_text, which can convert the value, after which the
                // reported type is no longer defined.
                const int type = sqlite3_column_type(statement, c);
                if (type == SQLITE_NULL) {
                    row.push_back(char(Formats::Cell::null));
                } else if (type == SQLITE_BLOB) {
                    row.push_back(char(Formats::Cell::blob));
                    appendNumber(row, std::uint64_t(sqlite3_column_bytes(statement, c)), 8);
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    // Must follow sqlite3_column_text, so that it measures the converted text: the
                    // number 42 gives 2.
                    const int length = sqlite3_column_bytes(statement, c);
                    if (!text || length > budget) {
                        status = Formats::PageStatus::limit;
                        break;
                    }
                    budget -= length;
                    row.push_back(char(type == SQLITE_TEXT ? Formats::Cell::text : Formats::Cell::number));
                    appendString(row, text, std::size_t(length));
                }
            }
            if (status != Formats::PageStatus::complete)
                break;   // the row that passes the budget is not sent
            ok = emitString(row);
            ++sent;
        }
    }
    if (status == Formats::PageStatus::error) {
        // Taken before sqlite3_finalize, as later calls on the connection can replace the message.
        const char* text = sqlite3_errmsg(database);
        message = text && *text ? text : "SQLite error";
        if (message.size() > Formats::nameByteLimit)
            message.resize(Formats::nameByteLimit);
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(database, 0, nullptr, nullptr);
    out.clear();
    out.push_back(0);
    out.push_back(char(more ? 1 : 0));
    out.push_back(char(status));
    appendString(out, message.data(), message.size());
    return ok && emitString(out) ? SQLITE_OK : SQLITE_IOERR_WRITE;
}

std::uint64_t capped(std::uint64_t given, std::uint64_t cap)
{
    // 0 and values from the cap upwards give the cap: with a cap of 100, 0 and 500 become 100, and
    // 50 stays.
    return given >= 1 && given < cap ? given : cap;
}

// Reads in two steps: a header of fixed size, whose decoded table field has the length of the
// name, then the name itself. request changes only when every check has passed.
bool readRequest(Formats::Request& request)
{
    std::string header(Formats::headerSize, '\0');
    if (!WorkerSandbox::exactRead(header.data(), header.size()))
        return false;
    std::optional<Formats::Request> decoded = Formats::decodeHeader(header);
    if (!decoded)
        return false;
    std::string name(decoded->table.size(), '\0');
    if (!name.empty() && !WorkerSandbox::exactRead(name.data(), name.size()))
        return false;
    if (!Formats::validName(*decoded, name))
        return false;
    decoded->table = std::move(name);
    request = std::move(*decoded);
    return true;
}

} // namespace

int run(std::uint64_t cpu, std::uint64_t memory, std::uint64_t heap)
{
    if (quota(std::int64_t(capped(heap, heapCap))) != SQLITE_OK)
        return WorkerStatus::unreadable;
    // The file's status is read before the confinement, which refuses the C library's way of asking.
    g_described = ::fstat(source, &g_status) == 0;
    if (const int started = WorkerSandbox::start(capped(cpu, cpuCap), capped(memory, memoryCap),
                                                 WorkerSandbox::Kind::read, WorkerSandbox::Watch::timer);
        started != WorkerStatus::success)
        return started;
    Formats::Request request;
    if (!readRequest(request))
        return WorkerStatus::unreadable;

    sqlite3* database = nullptr;
    int result = openDatabase(&database);
    if (result != SQLITE_OK) {
        sqlite3_close(database);
        sqlite3_shutdown();
        return (result & 0xFF) == SQLITE_NOMEM ? WorkerStatus::limit : WorkerStatus::unreadable;
    }
    sqlite3_limit(database, SQLITE_LIMIT_LENGTH, int(Formats::valueByteLimit));
    sqlite3_limit(database, SQLITE_LIMIT_WORKER_THREADS, 0);
    // temp_store=MEMORY is needed because openFile refuses temporary files, so a sort that spilled
    // to disk would fail.
    result = sqlite3_exec(database, "PRAGMA trusted_schema=OFF; PRAGMA temp_store=MEMORY; PRAGMA query_only=ON", nullptr,
                          nullptr, nullptr);
    std::vector<Entry> list;
    // The list is made before the first byte goes out, so a failure here leaves the output empty
    // and only the exit status tells.
    if (result == SQLITE_OK && request.mode != Formats::Mode::rows)
        result = tables(database, list);
    if (result == SQLITE_OK) {
        std::string head(Formats::answerMagic, 4);
        head.push_back(char(request.mode));
        if (!emitString(head)) {
            result = SQLITE_IOERR_WRITE;
        } else if (request.mode != Formats::Mode::rows && !emitTables(list)) {
            result = SQLITE_IOERR_WRITE;
        } else if (request.mode != Formats::Mode::tables) {
            // A snapshot shows the first listed entry, tables sorting ahead of views; with an
            // empty list it falls back to the requested name.
            const std::string& name = request.mode == Formats::Mode::snapshot && !list.empty() ? list.front().name
                                                                                                : request.table;
            result = rows(database, name, request.offset);
        }
    }
    sqlite3_close(database);
    sqlite3_shutdown();
    // Sends what is still waiting, and must come before g_outputFailed is read below.
    flush();
    // A page whose query stopped early can still end in success here, because rows reports that in
    // the closing part of its answer.
    const int code = result & 0xFF;
    if (code == SQLITE_NOMEM || code == SQLITE_INTERRUPT || code == SQLITE_TOOBIG)
        return WorkerStatus::limit;
    if (result != SQLITE_OK || g_outputFailed)
        return WorkerStatus::unreadable;
    return WorkerStatus::success;
}

} // namespace vf::TableWorker
