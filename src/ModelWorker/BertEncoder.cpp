/*
 * Loads the weights of a BERT encoder into tensors and runs token sequences through it in padded
 * batches. Loading checks the configuration first, then takes each weight by name and expected
 * shape through one reader, whose first failure stops the rest, so only a complete encoder is
 * handed out. Embedding sums word, position and type vectors, passes them through the layers in
 * order, averages the real tokens and scales the mean to unit length. It only reads what loading
 * stored.
 */
#include "ModelWorker/BertEncoder.h"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// The weight is laid out {out, in}, as at::linear expects; it acts on the last dimension, so batch
// and length pass through unchanged.
struct Linear {
    at::Tensor weight;
    at::Tensor bias;
    at::Tensor operator()(const at::Tensor& x) const { return at::linear(x, weight, bias); }
};

struct Norm {
    at::Tensor weight;
    at::Tensor bias;
};

// Each norm is applied after its block's result has been added to the block's input, first for
// attention, then for the feed-forward pair.
struct Layer {
    Linear query, key, value, attentionOutput, intermediate, output;
    Norm attentionNorm, outputNorm;
};

} // namespace

struct BertEncoder::Weights {
    at::Tensor words, positions, types;
    Norm embeddingNorm;
    std::vector<Layer> layers;
};

namespace {

// Remembers the first failure: later takes answer an undefined tensor without looking, so a caller
// may chain many takes and test ok() once, and the reason names the first bad weight. It holds a
// reference to the weights, which must outlive it.
class Reader {
public:
    Reader(const SafeTensors& weights, std::string* why)
        : m_weights(weights)
        , m_why(why)
    {
        // Saved from the bare encoder, or from a model that holds it under "bert.".
        m_prefix = weights.find("embeddings.word_embeddings.weight") ? "" : "bert.";
    }

    bool ok() const { return m_ok; }

    at::Tensor take(const std::string& name, std::vector<std::int64_t> shape)
    {
        if (!m_ok)
            return {};
        const SafeTensors::Tensor* tensor = m_weights.find(m_prefix + name);
        // The shape must match exactly, because the arithmetic in embed() relies on the sizes from
        // the configuration without checking them again.
        if (!tensor || tensor->shape != shape) {
            m_ok = false;
            if (m_why)
                *m_why = "missing or misshapen weight " + name;
            return {};
        }
        std::vector<float> values = tensor->floats();
        // from_blob only borrows the vector's memory, which is gone when this function returns;
        // the clone gives the tensor memory of its own.
        return at::from_blob(values.data(), shape, at::kFloat).clone();
    }

    Linear linear(const std::string& name, std::int64_t out, std::int64_t in)
    {
        // Braces evaluate their items from left to right, so a layer lacking both reports its
        // weight, not its bias.
        return Linear {take(name + ".weight", {out, in}), take(name + ".bias", {out})};
    }

    Norm norm(const std::string& name, std::int64_t size)
    {
        return Norm {take(name + ".weight", {size}), take(name + ".bias", {size})};
    }

private:
    const SafeTensors& m_weights;
    std::string* m_why;
    std::string m_prefix;
    bool m_ok = true;
};

// Zero stands for a missing, non-numeric, fractional or out-of-range value: 384 gives 384, while
// 12.5 and 2000000 give 0. The range is tested before the cast, so the conversion to int cannot
// overflow.
int field(const QJsonObject& object, const char* name)
{
    const double value = object.value(QLatin1String(name)).toDouble(-1);
    return value >= 1 && value <= 1'000'000 && value == std::floor(value) ? int(value) : 0;
}

} // namespace

// Defined here, where Weights is complete, since the unique_ptr needs the whole type to delete it.
BertEncoder::~BertEncoder() = default;

void BertEncoder::setThreads(int threads)
{
    at::set_num_threads(std::max(threads, 1));
}

std::unique_ptr<BertEncoder> BertEncoder::load(std::string_view configuration, const SafeTensors& weights,
                                               std::string* why)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray(configuration.data(), qsizetype(configuration.size())));
    // Text that does not parse gives an empty object; its fields then read 0 and the check below
    // refuses it.
    const QJsonObject config = document.object();
    Shape shape;
    shape.hidden = field(config, "hidden_size");
    shape.layers = field(config, "num_hidden_layers");
    shape.heads = field(config, "num_attention_heads");
    shape.intermediate = field(config, "intermediate_size");
    shape.positions = field(config, "max_position_embeddings");
    shape.vocabulary = field(config, "vocab_size");
    const double epsilon = config.value(QLatin1String("layer_norm_eps")).toDouble(1e-12);
    // An epsilon outside the open range 0 to 1 is replaced by the default, not refused.
    shape.layerNormEpsilon = epsilon > 0 && epsilon < 1 ? epsilon : 1e-12;
    const QString activation = config.value(QLatin1String("hidden_act")).toString(QStringLiteral("gelu"));
    // The zero tests come first, so the remainder never divides by zero. A hidden size of 384 with
    // 12 heads gives 32 components a head; with 10 heads it would not divide and is refused.
    if (!shape.hidden || !shape.layers || !shape.heads || !shape.intermediate || !shape.positions || !shape.vocabulary
        || shape.hidden % shape.heads != 0 || shape.layers > 64) {
        if (why)
            *why = "the configuration is not a BERT encoder's";
        return nullptr;
    }
    if (activation != QLatin1String("gelu")) {
        if (why)
            *why = "unsupported activation";
        return nullptr;
    }
    c10::InferenceMode inference;
    auto encoder = std::unique_ptr<BertEncoder>(new BertEncoder);
    encoder->m_shape = shape;
    encoder->m_weights = std::make_unique<Weights>();
    Weights& w = *encoder->m_weights;
    Reader reader(weights, why);
    const std::int64_t h = shape.hidden;
    w.words = reader.take("embeddings.word_embeddings.weight", {shape.vocabulary, h});
    w.positions = reader.take("embeddings.position_embeddings.weight", {shape.positions, h});
    // The number of token types is taken from the weight itself, under either prefix. If the
    // weight is absent or not two-dimensional, the count of 1 is a mere filler and the take below
    // fails.
    const SafeTensors::Tensor* types = weights.find("embeddings.token_type_embeddings.weight");
    if (!types)
        types = weights.find("bert.embeddings.token_type_embeddings.weight");
    const std::int64_t typeCount = types && types->shape.size() == 2 ? types->shape[0] : 1;
    w.types = reader.take("embeddings.token_type_embeddings.weight", {typeCount, h});
    w.embeddingNorm = reader.norm("embeddings.LayerNorm", h);
    for (int i = 0; i < shape.layers && reader.ok(); ++i) {
        const std::string p = "encoder.layer." + std::to_string(i) + ".";
        Layer layer;
        layer.query = reader.linear(p + "attention.self.query", h, h);
        layer.key = reader.linear(p + "attention.self.key", h, h);
        layer.value = reader.linear(p + "attention.self.value", h, h);
        layer.attentionOutput = reader.linear(p + "attention.output.dense", h, h);
        layer.attentionNorm = reader.norm(p + "attention.output.LayerNorm", h);
        // This step widens and the next narrows back, so the shapes mirror each other: {1536,
        // 384}, then {384, 1536} for sizes 384 and 1536.
        layer.intermediate = reader.linear(p + "intermediate.dense", shape.intermediate, h);
        layer.output = reader.linear(p + "output.dense", h, shape.intermediate);
        layer.outputNorm = reader.norm(p + "output.LayerNorm", h);
        w.layers.push_back(std::move(layer));
    }
    if (!reader.ok())
        return nullptr;
    return encoder;
}

// The sequences form one batch, so a single bad id or overlong sequence empties the whole result.
// An empty sequence beside a longer one is accepted and yields a vector of zeros, as the clamped
// divisors below keep its mean and length from dividing by zero.
std::vector<std::vector<float>> BertEncoder::embed(const std::vector<std::vector<std::int64_t>>& sequences) const
{
    std::vector<std::vector<float>> out;
    if (sequences.empty())
        return out;
    std::size_t longest = 0;
    for (const auto& ids : sequences) {
        longest = std::max(longest, ids.size());
        for (std::int64_t id : ids) {
            // An id is a row number in the word table, so it must lie below the vocabulary size.
            if (id < 0 || id >= m_shape.vocabulary)
                return {};
        }
    }
    if (longest == 0 || longest > std::size_t(m_shape.positions))
        return {};
    c10::InferenceMode inference;
    const Weights& w = *m_weights;
    const std::int64_t batch = std::int64_t(sequences.size());
    const std::int64_t length = std::int64_t(longest);
    const std::int64_t h = m_shape.hidden;
    const std::int64_t heads = m_shape.heads;
    const std::int64_t headSize = h / heads;
    // Padding takes id 0 and is masked out of attention and of the mean.
    at::Tensor ids = at::zeros({batch, length}, at::kLong);
    at::Tensor mask = at::zeros({batch, length}, at::kFloat);
    auto idAt = ids.accessor<std::int64_t, 2>();
    auto maskAt = mask.accessor<float, 2>();
    for (std::int64_t b = 0; b < batch; ++b) {
        const auto& sequence = sequences[std::size_t(b)];
        for (std::size_t t = 0; t < sequence.size(); ++t) {
            idAt[b][std::int64_t(t)] = sequence[t];
            maskAt[b][std::int64_t(t)] = 1.0f;
        }
    }
    const std::vector<std::int64_t> normShape {h};
    const double eps = m_shape.layerNormEpsilon;
    // The ids are flattened for the row lookup and shaped back. The {length, h} positions
    // broadcast over the batch, and row 0 of the types over each token, so the whole text counts
    // as the first segment.
    at::Tensor x = w.words.index_select(0, ids.reshape({-1})).reshape({batch, length, h})
        + w.positions.narrow(0, 0, length).unsqueeze(0) + w.types.select(0, 0);
    x = at::layer_norm(x, normShape, w.embeddingNorm.weight, w.embeddingNorm.bias, eps);
    // Adds 0 for a real token and -1e9 for padding, which softmax turns into a weight of
    // practically zero. The two dimensions of size 1 broadcast over heads and querying tokens.
    const at::Tensor additive = ((1.0f - mask) * -1e9f).reshape({batch, 1, 1, length});
    const double scale = 1.0 / std::sqrt(double(headSize));
    for (const Layer& layer : w.layers) {
        // With 12 heads, {2, 5, 384} becomes {2, 12, 5, 32}: the heads move ahead of the length so
        // that matmul pairs tokens within one head.
        const auto split = [&](const at::Tensor& t) { return t.reshape({batch, length, heads, headSize}).transpose(1, 2); };
        const at::Tensor q = split(layer.query(x));
        const at::Tensor k = split(layer.key(x));
        const at::Tensor v = split(layer.value(x));
        const at::Tensor scores = at::matmul(q, k.transpose(-1, -2)) * scale + additive;
        // The heads must move back behind the length before the reshape joins them, or components
        // of different tokens would mix.
        const at::Tensor context = at::matmul(at::softmax(scores, -1), v).transpose(1, 2).reshape({batch, length, h});
        x = at::layer_norm(layer.attentionOutput(context) + x, normShape, layer.attentionNorm.weight,
                           layer.attentionNorm.bias, eps);
        const at::Tensor inner = at::gelu(layer.intermediate(x));
        x = at::layer_norm(layer.output(inner) + x, normShape, layer.outputNorm.weight, layer.outputNorm.bias, eps);
    }
    const at::Tensor weights = mask.unsqueeze(-1);
    // Padding adds nothing to the sum, and the divisor counts real tokens only: 3 tokens padded to
    // 8 are divided by 3.
    const at::Tensor mean = (x * weights).sum(1) / weights.sum(1).clamp_min(1e-9);
    // Rows are read through a raw pointer below, b * h floats from the start, so the memory must
    // be contiguous.
    const at::Tensor unit = (mean / mean.norm(2, {-1}, true).clamp_min(1e-12)).contiguous();
    const float* values = unit.data_ptr<float>();
    out.resize(std::size_t(batch));
    for (std::int64_t b = 0; b < batch; ++b)
        out[std::size_t(b)].assign(values + b * h, values + (b + 1) * h);
    return out;
}

} // namespace vf
