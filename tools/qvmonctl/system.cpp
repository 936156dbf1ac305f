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
            L"monitors: run the 64-bit qvmonctl with its qvmon.dll");
        return true;
    }
    return false;
}

std::wstring FaxFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"PUBLIC", path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path) + L"\\Documents" : L"the Public Documents folder";
}
