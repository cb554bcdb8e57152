#pragma once

// The benchmark's pseudo-random numbers: the same stream on every machine for the same seed, so
// generated data sets are reproducible.

#include <array>
#include <cstdint>

namespace zubbench {

// xoshiro256** seeded through splitmix64: fast, and the same stream on every machine.
class Random {
public:
    explicit Random(std::uint64_t seedValue) {
        for (auto& s : state_) s = splitmix(seedValue);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    // Uniform enough in [lo, hi] for test data.
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
    // True with the given chance in percent.
    bool percent(std::uint64_t chance) { return next() % 100 < chance; }
    // One element of a non-empty container.
    template <typename Container> const auto& pick(const Container& items) {
        return items[static_cast<size_t>(next() % items.size())];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::array<std::uint64_t, 4> state_{};
};

} // namespace zubbench
