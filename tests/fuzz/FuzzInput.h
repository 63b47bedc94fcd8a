// The fuzz input read as a sequence of small decisions. Reading past the end
// gives zeros, so every input is a complete program.
#ifndef KVEX_FUZZ_FUZZ_INPUT_H
#define KVEX_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kvexfuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }

    // One of n choices.
    uint32_t pick(uint32_t n) { return n == 0 ? 0 : byte() % n; }

    bool flag() { return (byte() & 1) != 0; }

    // A 32-bit value biased towards the edges: 0, 1, -1, the extremes, the
    // alarm-array bounds, small values and raw ones.
    int32_t oddInt() {
        switch (byte() % 10) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return std::numeric_limits<int32_t>::max();
        case 4: return std::numeric_limits<int32_t>::min();
        case 5: return 31 + pick(3);  // 31, 32, 33: around the 32 channels
        case 6: return 100 + pick(3) - 1;  // around the search limit
        case 7: return static_cast<int32_t>(byte());
        default: return static_cast<int32_t>(u32());
        }
    }

    uintptr_t oddPointerSized() {
        if (flag())
            return static_cast<uintptr_t>(static_cast<uint32_t>(oddInt()));
        const uint64_t high = u32();
        return static_cast<uintptr_t>(high << 32 | u32());
    }

    // Copies up to size bytes of input into out (the rest zero).
    void bytes(void *out, size_t size) {
        auto *target = static_cast<uint8_t *>(out);
        std::memset(target, 0, size);
        for (size_t i = 0; i < size && !done(); ++i)
            target[i] = byte();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kvexfuzz

#endif
