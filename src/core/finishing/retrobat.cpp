#include "finishing/common.h"

namespace zub {

namespace {

// Batocera's finishing on Windows: the paths the steps before wrote carry backslashes already.
class RetrobatFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override { finishBatoceraGame(game); }
};

} // namespace

const TargetFinishing& retrobatFinishing() {
    static const RetrobatFinishing finishing;
    return finishing;
}

} // namespace zub
