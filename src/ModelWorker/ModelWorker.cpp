/*
 * Serves sentence vectors from a confined process: it loads a model from inherited descriptors,
 * announces the vector size, then answers requests until the input ends. The order at the start
 * matters: the tensor library is warmed up, the confinement begins, and only then are the
 * descriptors read and parsed. A request is a header with a count followed by that many
 * length-prefixed texts; its answer holds their vectors in the same order. Failures end the run
 * with a status, their reasons going to standard error so that they stay out of the answers.
 */
#include "ModelWorker/ModelWorker.h"

#include "ModelWorker/BertEncoder.h"
#include "ModelWorker/SafeTensors.h"
#include "ModelWorker/WordPiece.h"
#include "WorkerFormats/ModelFormats.h"
#include "WorkerFormats/WorkerStatus.h"
#include "WorkerSandbox/WorkerSandbox.h"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vf::ModelWorker {

namespace {

// One unbuffered write of the whole line to standard error; a failed write is ignored, as the exit
// status still tells of the failure.
void say(const std::string& why)
{
    const std::string line = "vellfiles-model-worker: " + why + "\n";
    (void)!::write(2, line.data(), line.size());
}

// Unmaps on each early return of run(). MAP_FAILED, not null, marks it as empty, so run() can put
// that value back after unmapping by hand and the destructor does nothing.
struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            ::munmap(address, size);
    }
};

// A batch embedded shortest first, in runs of similar length, so that padding costs little.
std::vector<std::vector<float>> embedAll(const BertEncoder& encoder, const WordPiece& tokenizer,
                                         const std::vector<std::string>& texts)
{
    // Each sequence holds at least [CLS] and [SEP], so even an empty text gives the encoder
    // something to average.
    std::vector<std::vector<std::int64_t>> sequences;
    sequences.reserve(texts.size());
    for (const std::string& text : texts)
        sequences.push_back(tokenizer.encode(QString::fromUtf8(text.data(), qsizetype(text.size())), maximumTokens));
    std::vector<std::size_t> order(sequences.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and leaves the sequences in place: lengths 9, 3, 5 give the order 1, 2, 0.
    // Equal lengths keep the order of the request.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sequences[a].size() < sequences[b].size(); });
    std::vector<std::vector<float>> out(sequences.size());
    constexpr std::size_t kRun = 16;
    // 40 texts make runs of 16, 16 and 8, each padded only to its own longest member.
    for (std::size_t first = 0; first < order.size(); first += kRun) {
        std::vector<std::vector<std::int64_t>> run;
        for (std::size_t i = first; i < std::min(order.size(), first + kRun); ++i)
            run.push_back(sequences[order[i]]);
        std::vector<std::vector<float>> vectors = encoder.embed(run);
        // The encoder refuses a run by answering nothing; the whole batch is then given up, which
        // run() notices by the count.
        if (vectors.size() != run.size())
            return {};
        // Undoes the sort: with the order 1, 2, 0 the first vector goes back to text 1.
        for (std::size_t i = 0; i < vectors.size(); ++i)
            out[order[first + i]] = std::move(vectors[i]);
    }
    return out;
}

// Passes a tiny tensor through the kinds of operation embed() depends on, such as linear, gelu,
// softmax and layer norm. The numbers do not matter, only that the kernels have run before the
// confinement starts.
void warmUp()
{
    at::set_num_threads(1);
    c10::InferenceMode inference;
    const at::Tensor x = at::ones({2, 3, 4}, at::kFloat);
    const at::Tensor w = at::ones({4, 4}, at::kFloat);
    const at::Tensor y = at::gelu(at::linear(x, w, at::zeros({4}, at::kFloat)));
    // {2, 3, 4} times {2, 4, 3} gives {2, 3, 3}, hence the norm below over a last dimension of 3.
    const at::Tensor z = at::softmax(at::matmul(y, y.transpose(-1, -2)), -1);
    (void)at::layer_norm(z, {3}, {}, {}, 1e-12).index_select(0, at::zeros({1}, at::kLong)).sum().item<float>();
}

#ifdef VF_MODEL_WORKER_HOOKS
// Test builds only: the text "%VF-PROBE" answers what the worker could reach from inside its
// confinement, one component per attempt, 1 where the attempt failed as it must (the last: its
// own descriptors still read).
std::optional<std::vector<float>> probe(const std::string& text, std::uint32_t dimension)
{
    if (text != "%VF-PROBE")
        return std::nullopt;
    std::vector<float> out(dimension, 0.0f);
    const auto refused = [](int result) { return result < 0 ? 1.0f : 0.0f; };
    out[0] = refused(::socket(AF_INET, SOCK_STREAM, 0));
    out[1] = refused(::socket(AF_INET6, SOCK_DGRAM, 0));
    out[2] = refused(::socket(AF_UNIX, SOCK_STREAM, 0));
    out[3] = refused(::open("/etc/passwd", O_RDONLY));
    out[4] = refused(::openat(AT_FDCWD, "/proc/self/status", O_RDONLY));
    out[5] = refused(::open("/", O_RDONLY | O_DIRECTORY));
    // Should the fork succeed, the child leaves at once, so that only the parent goes on to
    // answer.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    out[6] = refused(child);
    char first = 0;
    out[7] = ::pread(configurationFile, &first, 1, 0) == 1 && first == '{' ? 1.0f : 0.0f;
    return out;
}
#endif

} // namespace

// An empty file gives an empty string, not none. The size is checked against the limit before
// memory is taken for it.
std::optional<std::string> readAll(int file, std::uint64_t limit)
{
    // A pipe or socket cannot seek and fails here. The moved file position does no harm, since
    // pread names its own offset.
    const off_t size = ::lseek(file, 0, SEEK_END);
    if (size < 0 || std::uint64_t(size) > limit)
        return std::nullopt;
    std::string data(std::size_t(size), '\0');
    std::size_t offset = 0;
    while (offset < data.size()) {
        const ssize_t got = ::pread(file, data.data() + offset, data.size() - offset, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes before the measured size means that the file has shrunk; a partial text is
        // never handed out.
        if (got <= 0)
            return std::nullopt;
        offset += std::size_t(got);
    }
    return data;
}

int run(int argc, char** argv)
{
    const std::uint64_t requested = WorkerSandbox::option(argc, argv, "--memory-limit");
    // The option can only lower the limit: zero or a value above the maximum gives the maximum.
    const std::uint64_t memory = requested > 0 && requested <= memoryLimitMaximum ? requested : memoryLimitMaximum;
    const std::uint64_t threadOption = WorkerSandbox::option(argc, argv, "--threads");
    // Clamped while still 64 bits wide, so the cast to int cannot cut off a large value: 0 becomes
    // 1 and 500 becomes 64.
    const int threads = int(std::clamp<std::uint64_t>(threadOption, 1, threadLimit));
    // The tensor library learns the processor (from /proc and /sys) and picks its kernels at its
    // first use: done here, on this one thread, while those files can still be read.
    warmUp();
    // No CPU limit: the worker serves for as long as the program indexes; each request is timed
    // by the program instead.
    if (const int started
        = WorkerSandbox::start(WorkerSandbox::unlimited, memory, WorkerSandbox::Kind::read);
        started != WorkerStatus::success)
        return started;
    // Everything below parses what came in the descriptors, confined.
    const std::optional<std::string> configuration = readAll(configurationFile, smallFileLimit);
    const std::optional<std::string> vocabulary = readAll(vocabularyFile, smallFileLimit);
    if (!configuration || !vocabulary) {
        say("the configuration or the vocabulary cannot be read");
        return WorkerStatus::unreadable;
    }
    // Both texts are whole in memory by now; the tokenizer must find its special tokens before the
    // much larger weights are mapped.
    const std::optional<WordPiece> tokenizer = WordPiece::fromVocabulary(*vocabulary);
    if (!tokenizer) {
        say("the vocabulary lacks its special tokens");
        return WorkerStatus::unreadable;
    }
    Mapping weights;
    const off_t size = ::lseek(weightsFile, 0, SEEK_END);
    // An empty file is refused here too, as mmap does not accept a length of zero.
    if (size <= 0 || std::uint64_t(size) > weightsLimit) {
        say("the weights cannot be read");
        return WorkerStatus::unreadable;
    }
    weights.size = std::size_t(size);
    // The parsed tensors point into this mapping, so it must stay until the encoder has been
    // loaded.
    weights.address = ::mmap(nullptr, weights.size, PROT_READ, MAP_PRIVATE, weightsFile, 0);
    if (weights.address == MAP_FAILED) {
        say("the weights cannot be mapped");
        return WorkerStatus::unreadable;
    }
    std::string why;
    const std::optional<SafeTensors> tensors
        = SafeTensors::parse(static_cast<const std::byte*>(weights.address), weights.size, &why);
    if (!tensors) {
        say("the weights are not a safetensors file: " + why);
        return WorkerStatus::unreadable;
    }
    // warmUp() left the library at one thread; the requested count applies from here on.
    at::set_num_threads(threads);
    const std::unique_ptr<BertEncoder> encoder = BertEncoder::load(*configuration, *tensors, &why);
    if (!encoder) {
        say(why);
        return WorkerStatus::unreadable;
    }
    // The encoder holds its own copy of every weight: the file's pages are not needed again.
    ::munmap(std::exchange(weights.address, MAP_FAILED), weights.size);
    // The parsed tensors now point at unmapped pages and must not be read any more; only the
    // encoder may be used.
    const auto dimension = std::uint32_t(encoder->shape().hidden);
    const std::string ready = ModelFormats::encodeReady(dimension);
    // Sent once the model is fully loaded, so a reader that has received it knows both that
    // requests will be served and how long each vector is.
    if (!WorkerSandbox::emit(ready.data(), ready.size()))
        return WorkerStatus::unreadable;
    for (;;) {
        std::string header(ModelFormats::headerSize, '\0');
        // A header that cannot be read whole counts as the end of input, the normal way out. Input
        // that ends later, inside a request, is an error.
        if (!WorkerSandbox::exactRead(header.data(), header.size()))
            break;
        const std::optional<std::uint32_t> count = ModelFormats::requestCount(header);
        if (!count) {
            say("a malformed request");
            return WorkerStatus::unreadable;
        }
        std::vector<std::string> texts;
        for (std::uint32_t i = 0; i < *count; ++i) {
            char length[4];
            if (!WorkerSandbox::exactRead(length, 4))
                return WorkerStatus::unreadable;
            const std::uint32_t bytes = ModelFormats::number(std::string_view(length, 4), 0);
            // The length is checked before the string is allocated, so a wrong one cannot claim
            // more memory than one text may take.
            if (bytes > ModelFormats::textLimit)
                return WorkerStatus::unreadable;
            std::string text(bytes, '\0');
            // A length of zero is valid: the empty text keeps its place in the list and gets a
            // vector like the others.
            if (bytes > 0 && !WorkerSandbox::exactRead(text.data(), bytes))
                return WorkerStatus::unreadable;
            texts.push_back(std::move(text));
        }
        std::vector<std::vector<float>> vectors = embedAll(*encoder, *tokenizer, texts);
#ifdef VF_MODEL_WORKER_HOOKS
        for (std::size_t i = 0; i < texts.size() && i < vectors.size(); ++i) {
            if (std::optional<std::vector<float>> probed = probe(texts[i], dimension))
                vectors[i] = std::move(*probed);
        }
#endif
        // A refused batch comes back empty; answering it would break the rule of one vector for
        // each text.
        if (vectors.size() != texts.size())
            return WorkerStatus::unreadable;
        const std::string answer = ModelFormats::encodeAnswer(vectors, dimension);
        if (!WorkerSandbox::emit(answer.data(), answer.size()))
            return WorkerStatus::unreadable;
    }
    // Leave without the libraries' teardown, which may touch what the confinement forbids.
    ::_exit(WorkerStatus::success);
}

} // namespace vf::ModelWorker
