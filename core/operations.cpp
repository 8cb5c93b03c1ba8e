/*
 * Keeps the station's stack of operations with their stop tokens, and counts the nested event
 * passes. OperationScope pushes a new entry when it nests and pops it when it ends. On top of
 * nothing it overwrites the first entry and later blanks it instead. The first entry is never
 * removed, so operationStop always has a back entry to read.
 */
#include "core/operations.h"

#include "core/station.h"

namespace quorlan {

StopToken& operationStop(Station& st) { return st.ops.stack.back().stop; }

const StopToken& operationStop(const Station& st) { return st.ops.stack.back().stop; }

void stopEveryOperation(Station& st)
{
    for (auto& entry : st.ops.stack)
        entry.stop.request();
}

Operation currentOperation(const Station& st)
{
    return st.ops.depth == 0 ? Operation::None : st.ops.stack.back().what;
}

bool operationOnStack(const Station& st, Operation what)
{
    // With nothing running, the kept first entry is not counted.
    if (st.ops.depth == 0)
        return false;
    for (const auto& entry : st.ops.stack)
        if (entry.what == what)
            return true;
    return false;
}

bool insideOperation(const Station& st) { return st.ops.depth > 0 || st.ops.eventDepth > 0; }

void letEventsIn(Station& st)
{
    // While the events run, insideOperation reports true, so presses can tell they arrived inside
    // an operation.
    ++st.ops.eventDepth;
    st.ui.processEvents();
    --st.ops.eventDepth;
}

void letDisplayRun(Station& st)
{
    ++st.ops.eventDepth;
    ++st.ops.displayDepth;
    st.ui.processDisplayEvents();
    --st.ops.displayDepth;
    --st.ops.eventDepth;
}

bool displayPassOnStack(const Station& st) { return st.ops.displayDepth > 0; }

OperationScope::OperationScope(Station& st, Operation what) : st_(st), nested_(st.ops.depth > 0)
{
    if (nested_)
        st_.ops.stack.push_back({what, {}});
    else
        st_.ops.stack.back() = {what, {}};
    ++st_.ops.depth;
    if (closing(st_))
        st_.ops.stack.back().stop.request();
}

OperationScope::~OperationScope()
{
    --st_.ops.depth;
    if (nested_) {
        st_.ops.stack.pop_back();
        return;
    }
    st_.ops.stack.back().what = Operation::None;
    // afterClose is moved out and cleared before the call, so it runs once even if it starts
    // another scope.
    if (closing(st_) && st_.ops.afterClose) {
        auto afterClose = std::move(st_.ops.afterClose);
        st_.ops.afterClose = nullptr;
        afterClose();
    }
}

} // namespace quorlan
