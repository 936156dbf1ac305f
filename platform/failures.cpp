// Injected failures of the native Win32 surface: one plan for each kind of
// call that tests can make fail, and the check each of those calls makes.
#include <atomic>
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
    // The plans' count, read without the lock: with none, a call need not
    // take it (the job's every allocation, write and seek asks).
    std::atomic<size_t> planned{0};
};

ResetHook resetFailures(qvplat::ClearFailures);

// The error a failure of each call gives unless the plan names one; the
// calls not listed give ERROR_INVALID_PARAMETER.
constexpr struct {
    Call call;
    DWORD error;
} kOwnErrors[] = {
    {Call::Allocation, ERROR_NOT_ENOUGH_MEMORY},
    {Call::FileOpen, ERROR_INVALID_NAME},
    {Call::Write, ERROR_DISK_FULL},
    {Call::ProfileWrite, ERROR_ACCESS_DENIED},
    {Call::DeviceOpen, ERROR_FILE_NOT_FOUND},
    {Call::CommTimeouts, ERROR_NOT_SUPPORTED},
    {Call::LoadLibrary, ERROR_MOD_NOT_FOUND},
    {Call::GetProcAddress, ERROR_PROC_NOT_FOUND},
    {Call::LoadString, kErrorResourceNameNotFound},
    {Call::CommonDocuments, 0},  // SHGetSpecialFolderPathW sets none
};

DWORD OwnError(Call call) {
    for (const auto &own : kOwnErrors)
        if (own.call == call) return own.error;
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

void qvplat::Fail(Call call, long skip, long count, DWORD error) {
    Locked<Failures> f;
    if (count == 0) {
        f->plans.erase(call);
    } else {
        f->plans[call] = FailurePlan{skip < 0 ? 0 : skip, count, error ? error : OwnError(call)};
    }
    f->planned.store(f->plans.size(), std::memory_order_release);
}

void qvplat::ClearFailures() {
    Locked<Failures> f;
    f->plans.clear();
    f->planned.store(0, std::memory_order_release);
}

bool qvplat::detail::PlannedFailure(Call call) {
    if (StateOf<Failures>().planned.load(std::memory_order_acquire) == 0) return false;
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
        if (plan.count > 0 && --plan.count == 0) {
            f->plans.erase(it);
            f->planned.store(f->plans.size(), std::memory_order_release);
        }
    }
    if (error) SetLastError(error);
    return true;
}
