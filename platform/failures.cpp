// Injected failures of the native Win32 surface: one plan for each kind of
// call that tests can make fail, and the check each of those calls makes.
#include <map>
#include <mutex>

#include "control.h"
#include "internal.h"

using namespace qvplat::detail;
using qvplat::Call;

namespace {

constexpr DWORD kErrorResourceNameNotFound = 1814;

// Of the calls that follow, `skip` succeed, then `count` fail with `error`.
struct FailurePlan {
    long skip = 0;
    long count = 0;  // < 0: every call after the skipped ones
    DWORD error = 0;
};

struct Failures {
    std::mutex lock;
    std::map<Call, FailurePlan> plans;
};

ResetHook resetFailures(qvplat::ClearFailures);

// The error a failure of that call gives unless the plan names one.
DWORD OwnError(Call call) {
    switch (call) {
    case Call::Allocation:
        return ERROR_NOT_ENOUGH_MEMORY;
    case Call::FileOpen:
        return ERROR_INVALID_NAME;
    case Call::Write:
        return ERROR_DISK_FULL;
    case Call::ProfileWrite:
        return ERROR_ACCESS_DENIED;
    case Call::DeviceOpen:
        return ERROR_FILE_NOT_FOUND;
    case Call::CommTimeouts:
        return ERROR_NOT_SUPPORTED;
    case Call::LoadLibrary:
        return ERROR_MOD_NOT_FOUND;
    case Call::GetProcAddress:
        return ERROR_PROC_NOT_FOUND;
    case Call::LoadString:
        return kErrorResourceNameNotFound;
    case Call::CommonDocuments:
        return 0;
    case Call::Seek:
    case Call::OpenPrinter:
    case Call::GetJobSize:
    case Call::GetJob:
    case Call::SetJob:
    case Call::ClosePrinter:
    case Call::RevertToSelf:
    case Call::Impersonate:
    case Call::EnumPorts:
        break;
    }
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

void qvplat::Fail(Call call, long skip, long count, DWORD error) {
    Locked<Failures> f;
    if (count == 0) {
        f->plans.erase(call);
        return;
    }
    f->plans[call] = FailurePlan{skip < 0 ? 0 : skip, count, error ? error : OwnError(call)};
}

void qvplat::ClearFailures() {
    Locked<Failures> f;
    f->plans.clear();
}

bool qvplat::detail::PlannedFailure(Call call) {
    DWORD error;
    {
        Locked<Failures> f;
        auto it = f->plans.find(call);
        if (it == f->plans.end()) return false;
        FailurePlan &plan = it->second;
        if (plan.skip > 0) {
            --plan.skip;
            return false;
        }
        error = plan.error;
        if (plan.count > 0 && --plan.count == 0) f->plans.erase(it);
    }
    if (error) SetLastError(error);
    return true;
}
