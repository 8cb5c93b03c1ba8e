#pragma once

namespace quorlan {

// The stop of one operation. A stop is asked for on it, every wait of the operation reads it, and
// nothing takes it back: the next operation gets a token of its own, so no stop is ever left over
// for it.
class StopToken {
public:
    void request() { requested_ = true; }
    [[nodiscard]] bool requested() const { return requested_; }

private:
    bool requested_ = false;
};

} // namespace quorlan
