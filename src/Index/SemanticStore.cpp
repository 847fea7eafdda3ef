/*
 * Converts the stored form of the index to a binary property list and back, and holds the rules
 * its values must meet. write() streams encode() into a storage writer and commits; read() fetches
 * the bytes and hands them to decode(). Decoding checks that keys are present and of the right
 * type, while the isValid() methods check the contents and are not called by decode(), so a caller
 * has to ask for that itself. Terms, page marks and vectors travel as little-endian byte strings
 * made by SemanticPacking, independent of the machine's byte order.
 */
#include "Index/SemanticStore.h"

#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageWriter.h"
#include "Support/BinaryPropertyList.h"

#include <cmath>
#include <limits>

namespace vf {

namespace SemanticPacking {

namespace {

std::uint32_t readLittle32(const char* at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 01 02 00 00 give 0x0201, or 513. The cast to
    // an unsigned byte keeps a negative char from filling the upper bits with ones.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(at[i]);
    return value;
}

void appendLittle32(QByteArray& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

} // namespace

QByteArray packed(const std::vector<std::uint32_t>& values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size() * 4));
    for (std::uint32_t value : values)
        appendLittle32(out, value);
    return out;
}

std::vector<std::uint32_t> unpacked(QByteArrayView data)
{
    std::vector<std::uint32_t> values;
    values.reserve(std::size_t(data.size() / 4));
    // One to three bytes left at the end are ignored; Chunk::isValid() checks the lengths before
    // it relies on this.
    for (qsizetype at = 0; at + 4 <= data.size(); at += 4)
        values.push_back(readLittle32(data.data() + at));
    return values;
}

std::optional<std::vector<std::uint16_t>> halves(QByteArrayView data)
{
    // Empty data stands for a missing vector, which is told apart here from a vector with values.
    if (data.isEmpty())
        return std::nullopt;
    std::vector<std::uint16_t> values;
    values.reserve(std::size_t(data.size() / 2));
    for (qsizetype at = 0; at + 2 <= data.size(); at += 2)
        values.push_back(std::uint16_t(std::uint8_t(data[at]) | (std::uint8_t(data[at + 1]) << 8)));
    return values;
}

QByteArray packedHalves(const std::uint16_t* values, std::size_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count * 2));
    for (std::size_t i = 0; i < count; ++i) {
        out.append(char(values[i] & 0xFF));
        out.append(char(values[i] >> 8));
    }
    return out;
}

// Empty data passes, as a chunk may lack a vector. Otherwise the length must match exactly: 300
// dimensions need 600 bytes, and with dimension 0 nothing but empty data passes.
bool validVector(QByteArrayView data, int dimension)
{
    if (data.isEmpty())
        return true;
    if (data.size() != qsizetype(dimension) * 2)
        return false;
    for (qsizetype at = 0; at < data.size(); at += 2) {
        const auto value = std::uint16_t(std::uint8_t(data[at]) | (std::uint8_t(data[at + 1]) << 8));
        // In half precision an exponent of all ones means infinity or NaN, and one such element
        // would spoil every dot product with its row. 0x3C00, which is 1.0, passes; 0x7C00,
        // infinity, does not.
        if ((value & 0x7C00) == 0x7C00)
            return false;
    }
    return true;
}

} // namespace SemanticPacking

// Checks one chunk against the layout the index works with, cheap size checks first, so that the
// loops below can rely on complete values.
bool StoredIndex::Chunk::isValid(std::int64_t contextLength, int wordDimension, int sentenceDimension) const
{
    const std::int64_t units = text.size();
    // Written as a subtraction because start + units could itself overflow; after this check the
    // end of the chunk fits in 64 bits.
    if (start < 0 || start > std::numeric_limits<std::int64_t>::max() - units)
        return false;
    // The length may exceed the text by the context: 100 units of text with a title of 20 allow up
    // to 120 term occurrences.
    if (length < 0 || length > units + contextLength)
        return false;
    // Four bytes per term and one per count: 12 bytes of terms need exactly 3 counts.
    if (terms.size() % 4 != 0 || counts.size() != terms.size() / 4)
        return false;
    if (pages.size() % 8 != 0)
        return false;
    const std::vector<std::uint32_t> hashes = SemanticPacking::unpacked(terms);
    for (std::size_t i = 1; i < hashes.size(); ++i) {
        // Strictly ascending, which rules out duplicates as well as disorder.
        if (hashes[i - 1] >= hashes[i])
            return false;
    }
    std::int64_t sum = 0;
    for (char count : counts) {
        // A term is listed because it occurs, so its count is at least 1.
        if (count == 0)
            return false;
        sum += std::uint8_t(count);
    }
    // Counts are capped at 255 while the length is not: a term occurring 300 times adds 255 to the
    // sum and 300 to the length. A smaller sum is therefore normal, and a larger one is a
    // contradiction.
    if (sum > length)
        return false;
    std::uint32_t previous = 0;
    const std::vector<std::uint32_t> marks = SemanticPacking::unpacked(pages);
    for (std::size_t i = 0; i + 1 < marks.size(); i += 2) {
        const std::uint32_t offset = marks[i];
        const std::uint32_t page = marks[i + 1];
        // Offsets may repeat and may equal the text's length, but may not go back; page numbers
        // start at 1.
        if (offset > units || page == 0 || offset < previous)
            return false;
        previous = offset;
    }
    return SemanticPacking::validVector(word, wordDimension) && SemanticPacking::validVector(sentence, sentenceDimension);
}

// The number of UTF-16 units of the title or, without one, of the file name's stem:
// "/a/report.pdf" gives 6. An empty title still counts as a title and gives 0.
std::int64_t StoredIndex::File::contextLength() const
{
    if (title)
        return title->size();
    const URL url = URL::fileURL(path.toStdString());
    return QString::fromStdString(url.deletingPathExtension().lastPathComponent()).size();
}

bool StoredIndex::File::isValid(int wordDimension, int sentenceDimension) const
{
    // A NaN time would compare unequal even to itself, so such a stamp could not match any file.
    if (path.isEmpty() || size < 0 || !std::isfinite(modified))
        return false;
    // Taken once, since it depends on the file and not on the chunk.
    const std::int64_t context = contextLength();
    for (const Chunk& chunk : chunks) {
        if (!chunk.isValid(context, wordDimension, sentenceDimension))
            return false;
    }
    return true;
}

// Containers are built from references to values already handed to the writer, so chunks come
// before their file and files before the top dictionary. The keys and value types used here must
// stay in step with chunkFrom(), fileFrom() and decode().
void StoredIndex::encode(const BinaryPropertyList::Writer::Sink& sink) const
{
    using Writer = BinaryPropertyList::Writer;
    using Ref = Writer::Ref;
    Writer out(sink);
    // Keys are written once and shared by every dictionary.
    const Ref kText = out.string(QStringLiteral("text"));
    const Ref kStart = out.string(QStringLiteral("start"));
    const Ref kPages = out.string(QStringLiteral("pages"));
    const Ref kTerms = out.string(QStringLiteral("terms"));
    const Ref kCounts = out.string(QStringLiteral("counts"));
    const Ref kLength = out.string(QStringLiteral("length"));
    const Ref kWord = out.string(QStringLiteral("word"));
    const Ref kSentence = out.string(QStringLiteral("sentence"));
    const Ref kPath = out.string(QStringLiteral("path"));
    const Ref kSize = out.string(QStringLiteral("size"));
    const Ref kModified = out.string(QStringLiteral("modified"));
    const Ref kTitle = out.string(QStringLiteral("title"));
    const Ref kChunks = out.string(QStringLiteral("chunks"));
    std::vector<Ref> fileRefs;
    fileRefs.reserve(files.size());
    std::vector<Ref> chunkRefs;
    for (const File& file : files) {
        // The buffer is reused between files; without clearing it a file would also list the
        // chunks of those before it.
        chunkRefs.clear();
        for (const Chunk& chunk : file.chunks) {
            const std::pair<Ref, Ref> entries[] = {
                {kText, out.string(chunk.text)},     {kStart, out.integer(chunk.start)},
                {kPages, out.data(chunk.pages)},     {kTerms, out.data(chunk.terms)},
                {kCounts, out.data(chunk.counts)},   {kLength, out.integer(chunk.length)},
                {kWord, out.data(chunk.word)},       {kSentence, out.data(chunk.sentence)},
            };
            chunkRefs.push_back(out.dictionary(entries));
        }
        std::vector<std::pair<Ref, Ref>> entries;
        entries.emplace_back(kPath, out.string(file.path));
        entries.emplace_back(kSize, out.integer(file.size));
        entries.emplace_back(kModified, out.real(file.modified));
        // A missing title is left out altogether, which fileFrom() reads back as no title.
        if (file.title)
            entries.emplace_back(kTitle, out.string(*file.title));
        entries.emplace_back(kChunks, out.array(chunkRefs));
        fileRefs.push_back(out.dictionary(entries));
    }
    const std::pair<Ref, Ref> top[] = {
        {out.string(QStringLiteral("version")), out.integer(version)},
        {out.string(QStringLiteral("revision")), out.integer(revision)},
        {out.string(QStringLiteral("sentences")), out.boolean(sentences)},
        {out.string(QStringLiteral("wordDimension")), out.integer(wordDimension)},
        {out.string(QStringLiteral("sentenceDimension")), out.integer(sentenceDimension)},
        {out.string(QStringLiteral("files")), out.array(fileRefs)},
    };
    out.finish(out.dictionary(top));
}

namespace {

using Value = BinaryPropertyList::Value;
using Dictionary = BinaryPropertyList::Dictionary;

// A linear search that returns the first match; the dictionaries encode() makes have eight keys at
// most. Null for an absent key is accepted by the helpers below, so lookups can be nested without
// checks between them.
const Value* find(const Dictionary& dictionary, QStringView key)
{
    for (const auto& [name, value] : dictionary) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Integers of the list: a 16-byte integer (unsigned) fits only when it is small enough.
std::optional<std::int64_t> integer(const Value* value)
{
    if (!value)
        return std::nullopt;
    if (const auto* signedValue = std::get_if<std::int64_t>(&value->data))
        return *signedValue;
    if (const auto* unsignedValue = std::get_if<std::uint64_t>(&value->data)) {
        // Checked before the conversion: 2^63 - 1 still fits, 2^63 gives no value.
        if (*unsignedValue <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(*unsignedValue);
    }
    return std::nullopt;
}

template<class T>
const T* as(const Value* value)
{
    // An absent value and one of another type both give null, so a caller tests once for both.
    return value ? std::get_if<T>(&value->data) : nullptr;
}

const Dictionary* dictionary(const Value* value)
{
    // The dictionary is held by a shared pointer that may itself be null. The result is borrowed
    // and stays valid only while the decoded value lives.
    const auto* held = as<std::shared_ptr<Dictionary>>(value);
    return held && *held ? held->get() : nullptr;
}

const BinaryPropertyList::Array* array(const Value* value)
{
    const auto* held = as<std::shared_ptr<BinaryPropertyList::Array>>(value);
    return held && *held ? held->get() : nullptr;
}

// All eight keys are required. A chunk without a vector must carry empty data under that key, as
// encode() writes it, since a left-out key rejects the chunk.
std::optional<StoredIndex::Chunk> chunkFrom(const Value& value)
{
    const Dictionary* d = dictionary(&value);
    if (!d)
        return std::nullopt;
    const auto* text = as<QString>(find(*d, u"text"));
    const auto start = integer(find(*d, u"start"));
    const auto* pages = as<QByteArray>(find(*d, u"pages"));
    const auto* terms = as<QByteArray>(find(*d, u"terms"));
    const auto* counts = as<QByteArray>(find(*d, u"counts"));
    const auto length = integer(find(*d, u"length"));
    const auto* word = as<QByteArray>(find(*d, u"word"));
    const auto* sentence = as<QByteArray>(find(*d, u"sentence"));
    if (!text || !start || !pages || !terms || !counts || !length || !word || !sentence)
        return std::nullopt;
    return StoredIndex::Chunk {*text, *start, *pages, *terms, *counts, *length, *word, *sentence};
}

std::optional<StoredIndex::File> fileFrom(const Value& value)
{
    const Dictionary* d = dictionary(&value);
    if (!d)
        return std::nullopt;
    const auto* path = as<QString>(find(*d, u"path"));
    const auto size = integer(find(*d, u"size"));
    // Has to be stored as a real; a whole number written as an integer is not accepted.
    const auto* modified = as<double>(find(*d, u"modified"));
    const Value* titleValue = find(*d, u"title");
    const auto* title = as<QString>(titleValue);
    const auto* chunks = array(find(*d, u"chunks"));
    // The title may be absent, but one that is present and not a string rejects the file instead
    // of passing as untitled.
    if (!path || !size || !modified || !chunks || (titleValue && !title))
        return std::nullopt;
    StoredIndex::File file {*path, *size, *modified, title ? std::optional<QString>(*title) : std::nullopt, {}};
    file.chunks.reserve(chunks->size());
    for (const Value& element : *chunks) {
        std::optional<StoredIndex::Chunk> chunk = chunkFrom(element);
        // One unreadable chunk rejects its file, so a document is not restored with part of its
        // text.
        if (!chunk)
            return std::nullopt;
        file.chunks.push_back(std::move(*chunk));
    }
    return file;
}

} // namespace

// All or nothing: the first file that cannot be read rejects the whole index. The version and
// revision are handed back as found, for the caller to compare with its own.
std::optional<StoredIndex> StoredIndex::decode(QByteArrayView bytes)
{
    // The index is far larger than the budget of the small lists read elsewhere.
    const std::optional<Value> top = BinaryPropertyList::decode(bytes, std::numeric_limits<std::int64_t>::max() / 16);
    if (!top)
        return std::nullopt;
    const Dictionary* d = dictionary(&*top);
    if (!d)
        return std::nullopt;
    const auto version = integer(find(*d, u"version"));
    const auto revision = integer(find(*d, u"revision"));
    const auto* sentences = as<bool>(find(*d, u"sentences"));
    const auto* files = array(find(*d, u"files"));
    if (!version || !revision || !sentences || !files)
        return std::nullopt;
    StoredIndex index;
    index.version = *version;
    index.revision = *revision;
    index.sentences = *sentences;
    // Absent from files of the fixed format; out of range is not a model's.
    for (auto [key, into] : {std::pair(u"wordDimension", &index.wordDimension),
                             std::pair(u"sentenceDimension", &index.sentenceDimension)}) {
        // An absent key keeps the default of StoredIndex, while a present one must be an integer
        // from 0 to 65,536; the range is checked before the value is narrowed to int.
        if (const Value* value = find(*d, key)) {
            const auto dimension = integer(value);
            if (!dimension || *dimension < 0 || *dimension > 65'536)
                return std::nullopt;
            *into = int(*dimension);
        }
    }
    index.files.reserve(files->size());
    for (const Value& element : *files) {
        std::optional<File> file = fileFrom(element);
        if (!file)
            return std::nullopt;
        index.files.push_back(std::move(*file));
    }
    return index;
}

// The folder is made first, since it may not exist at the first save. An exception from encode()
// leaves before commit() is reached.
void StoredIndex::write(const URL& url, const SecureStorage::Context& storage) const
{
    storage.makeFolder(url.deletingLastPathComponent());
    SecureStorage::Writer writer(url, storage);
    // The writer serves as the sink, so the encoded list is not gathered in one buffer here.
    encode([&writer](QByteArrayView bytes) { writer.write(bytes); });
    writer.commit();
}

// Bytes that storage does not deliver and bytes that do not decode both give no index, so the
// caller cannot tell these cases apart. A returned index has the right structure, but its contents
// have not yet been through isValid().
std::optional<StoredIndex> StoredIndex::read(const URL& url, const SecureStorage::Context& storage)
{
    const SecureStorage::Context::ReadResult result = storage.read(url);
    if (!result.hasValue())
        return std::nullopt;
    return decode(result.bytes);
}

} // namespace vf
