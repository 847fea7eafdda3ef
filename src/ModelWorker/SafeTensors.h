#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The tensors of a safetensors file held in memory: an 8-byte little-endian header length, a
// JSON header naming each tensor's type, shape and byte range, then the data. Every range is
// checked against the file and against its type and shape before a tensor is offered.
class SafeTensors {
public:
    enum class Type { f32, f16, bf16 };
    struct Tensor {
        Type type = Type::f32;
        std::vector<std::int64_t> shape;
        const std::byte* data = nullptr;
        std::size_t bytes = 0;

        std::int64_t elements() const;
        // The values as 32-bit floats.
        std::vector<float> floats() const;
    };

    // None for anything but a whole, consistent file. The bytes must outlive the result.
    static std::optional<SafeTensors> parse(const std::byte* bytes, std::size_t size, std::string* why = nullptr);

    const Tensor* find(const std::string& name) const;
    const std::map<std::string, Tensor>& tensors() const noexcept { return m_tensors; }

private:
    std::map<std::string, Tensor> m_tensors;
};

} // namespace vf
