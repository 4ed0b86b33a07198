/*
 * Counts the calls that match a fault plan and decides under a lock which of them fail, passing
 * the planned error back in errno.
 */
#include "platform/Files.h"

#include <cerrno>

namespace plat {

bool FaultPlan::Fail(Call call) {
    if (kind != Call::Any && kind != call)
        return false;
    const std::lock_guard<std::mutex> hold(m_lock);
    ++seen;
    if (onCall)
        onCall(seen);
    const bool needsSpace = call == Call::Create || call == Call::Write || call == Call::MakeFolder;
    // With failAt 3 and staysFull, call 3 fails whatever it is; from call 4 on, only those needing
    // space do.
    if (seen != failAt && !(staysFull && failAt != 0 && seen > failAt && needsSpace))
        return false;
    errno = error;
    return true;
}

} // namespace plat
