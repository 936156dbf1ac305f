// The running system as qvmonctl needs to know it: the user's rights, the
// platform and whether this program sees it as it is, and the folder that
// faxes land in.
#include "qvmonctl.h"

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pAdmins = nullptr;
    BOOL bMember = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &pAdmins))
        return false;
    if (!CheckTokenMembership(nullptr, pAdmins, &bMember)) bMember = FALSE;
    FreeSid(pAdmins);
    return bMember != FALSE;
}

bool RunningPlatform(Platform *pPlatform) {
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        *pPlatform = {L"Windows NT x86", IMAGE_FILE_MACHINE_I386};
        return true;
    case PROCESSOR_ARCHITECTURE_AMD64:
        *pPlatform = {L"Windows x64", IMAGE_FILE_MACHINE_AMD64};
        return true;
    default:
        return false;
    }
}

const wchar_t *MachineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return L"32-bit (x86)";
    case IMAGE_FILE_MACHINE_AMD64:
        return L"64-bit (x64)";
    default:
        return L"an unknown platform";
    }
}

bool RefuseForThisSystem() {
    Platform platform{};
    if (!RunningPlatform(&platform)) {
        Complain(L"this processor architecture is not supported");
        return true;
    }
    BOOL bWow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64) {
        Complain(
            L"this is the 32-bit qvmonctl on 64-bit Windows, whose spooler loads only 64-bit "
            L"monitors, and whose system folder it does not see: nothing was done; run the 64-bit "
            L"qvmonctl with its qvmon.dll");
        return true;
    }
    return false;
}

std::wstring FaxFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"PUBLIC", path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path) + L"\\Documents" : L"the Public Documents folder";
}

namespace {

// In the global namespace, so that a qvmonctl of every session sees it.
const wchar_t kLockName[] = L"Global\\Quorvan.FaxMonitor.Setup";
// How long a second qvmonctl waits for the first: an install takes well
// under a second, a spooler that is slow to let a monitor go some more.
const DWORD kLockWaitMs = 60000;

}  // namespace

bool MachineLock::Acquire() {
    hMutex_ = CreateMutexW(nullptr, FALSE, kLockName);
    if (!hMutex_ && GetLastError() == ERROR_ACCESS_DENIED)
        hMutex_ = OpenMutexW(SYNCHRONIZE, FALSE, kLockName);
    if (!hMutex_) {
        Complain(L"cannot make sure that no other qvmonctl runs at the same time: " +
                 SystemMessage(GetLastError()));
        return false;
    }
    DWORD dwWait = WaitForSingleObject(hMutex_, 0);
    if (dwWait == WAIT_TIMEOUT) {
        Say(L"waiting for another qvmonctl to finish ...");
        dwWait = WaitForSingleObject(hMutex_, kLockWaitMs);
    }
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
        // Abandoned: the other one ended half-way; "qvmonctl status" shows
        // what it left, and this command goes on from there.
        bOwned_ = true;
        return true;
    }
    Complain(dwWait == WAIT_TIMEOUT
                 ? L"another qvmonctl has been installing or removing the monitor for " +
                       std::to_wstring(kLockWaitMs / 1000) +
                       L" s and has not finished: nothing was changed; try again when it has"
                 : L"cannot wait for another qvmonctl: " + SystemMessage(GetLastError()));
    return false;
}

MachineLock::~MachineLock() {
    if (bOwned_) ReleaseMutex(hMutex_);
    if (hMutex_) CloseHandle(hMutex_);
}
