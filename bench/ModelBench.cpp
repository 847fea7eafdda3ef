// The sentence-embedding model: a query's vector through the confined worker (what a search
// waits for) beside the tensor library's own forward pass of the same tokens in a loop (the
// floor: no tokenizing, no pipe, no process), the chunks per second of indexing both ways, and
// the worker's memory. One thread, as the index's query embedder runs it.
#include "Models/EmbeddingWorker.h"
#include "ModelWorker/BertEncoder.h"
#include "ModelWorker/ModelWorker.h"
#include "ModelWorker/SafeTensors.h"
#include "ModelWorker/WordPiece.h"
#include "TestSupport/SentenceModelFiles.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

template<class F>
double medianMilliseconds(int runs, F&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string memory(int pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(std::string(key).size() + 1);
    }
    return "?";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    // The floor runs on one thread, as the worker does: the linear-algebra library reads its
    // thread count once, as it loads, so the bench starts itself again with it set.
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
        ::execv("/proc/self/exe", argv);
    }
    QCoreApplication application(argc, argv);
    const auto files = vf::test::sentenceModelFiles();
    if (!files) {
        std::printf("skipped: the model hub can't be reached: %s\n", files.error().toUtf8().constData());
        return 0;
    }
    const std::string query = "invoice for the consulting work";
    std::string chunk;
    while (chunk.size() < 1000)
        chunk += "The quarterly report lists the costs of consulting, travel and software licences for each team. ";
    const std::vector<std::string> chunks(48, chunk);

    // The floor: the same model in this process, the tokens made once.
    const int weights = ::open(files->weights.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(weights, 0, SEEK_END);
    void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, weights, 0);
    const auto tensors = vf::SafeTensors::parse(static_cast<const std::byte*>(mapped), std::size_t(size));
    std::string why;
    vf::BertEncoder::setThreads(1);
    const auto encoder = vf::BertEncoder::load(readFile(files->configuration), *tensors, &why);
    const auto tokenizer = vf::WordPiece::fromVocabulary(readFile(files->vocabulary));
    if (!encoder || !tokenizer) {
        std::printf("the model could not be read: %s\n", why.c_str());
        return 1;
    }
    const std::vector<std::int64_t> queryTokens = tokenizer->encode(QString::fromStdString(query), vf::ModelWorker::maximumTokens);
    const std::vector<std::int64_t> chunkTokens = tokenizer->encode(QString::fromStdString(chunk), vf::ModelWorker::maximumTokens);
    encoder->embed({queryTokens});
    const double floorQuery = medianMilliseconds(50, [&] { encoder->embed({queryTokens}); });
    const double floorChunk = medianMilliseconds(10, [&] { encoder->embed({chunkTokens}); });

    vf::EmbeddingWorker worker(*files, vf::EmbeddingWorker::standardExecutable(), 1);
    const auto startedAt = Clock::now();
    worker.embed({query});
    const double start = std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count();
    const double viaWorker = medianMilliseconds(50, [&] { worker.embed({query}); });
    const double oneByOne = medianMilliseconds(3, [&] {
        for (const std::string& text : chunks)
            worker.embed({text});
    });
    const double batched = medianMilliseconds(3, [&] { worker.embed(chunks); });

    std::printf("tokens: query %zu, chunk %zu (about 1,000 characters)\n", queryTokens.size(), chunkTokens.size());
    std::printf("worker start (load the weights, first answer): %.1f ms\n", start);
    std::printf("query vector, forward pass in this process (floor): %.2f ms\n", floorQuery);
    std::printf("query vector through the worker:                   %.2f ms\n", viaWorker);
    std::printf("indexing, forward pass in this process (floor): %.1f chunks/s\n", 1000.0 / floorChunk);
    std::printf("indexing through the worker, one per request:   %.1f chunks/s\n", 48 * 1000.0 / oneByOne);
    std::printf("indexing through the worker, 48 per request:    %.1f chunks/s\n", 48 * 1000.0 / batched);
    std::printf("worker memory: resident %s, peak %s\n", memory(worker.processIdentifier(), "VmRSS:").c_str(),
                memory(worker.processIdentifier(), "VmHWM:").c_str());
    std::printf("goal: query vector <= 50 ms: %s\n", viaWorker <= 50.0 ? "met" : "not met");
    return 0;
}
