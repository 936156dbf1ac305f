// The native surface's DOS devices, spooler, and shell services against the
// Win32 contracts the monitor relies on.
#include <filesystem>

#include "monitor_fixture.h"

// Checks the services around the file calls: DOS device names and the devices behind them, print
// jobs, impersonation, the shell folder, clock, events, windows and processes. Each test sets up
// the simulated state through qvplat, makes the Win32 calls, then reads the recorded calls,
// messages and handle counts back from qvplat. Failed calls show up in several of those records
// too, so the expected totals cover attempts and not just successes. Handles are closed along the
// way, and the counts that end at zero depend on it.
class ServicesTest : public PlatformTest {};

TEST_F(ServicesTest, DosDeviceDefinitionsStackNewestFirst) {
    WCHAR buffer[64];
    EXPECT_EQ(QueryDosDeviceW(u"LPT9", buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"LPT9", u"\\Device\\A"));
    EXPECT_TRUE(DefineDosDeviceW(0, u"lpt9", u"C:\\b"));
    DWORD n = QueryDosDeviceW(u"Lpt9", buffer, 64);
    EXPECT_EQ(std::u16string(buffer, n), std::u16string(u"\\??\\C:\\b\0\\Device\\A\0\0", 20));
    EXPECT_EQ(n, 20u);
    // A list that does not fit.
    EXPECT_EQ(QueryDosDeviceW(u"LPT9", buffer, 19), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    // Removal pops the newest, or the newest matching a given target.
    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"LPT9", u"\\Device\\C"));
    // The stack is now C, C:\b, A from newest to oldest. The exact match takes A from the bottom
    // and leaves the order of the others alone.
    EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, u"LPT9",
                                 u"\\Device\\A"));
    EXPECT_EQ(qvplat::DeviceTargets(u"LPT9"),
              (std::vector<std::u16string>{u"\\Device\\C", u"\\??\\C:\\b"}));
    // A null target pops the newest definition. Two are left, so the third removal finds nothing.
    EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"LPT9", nullptr));
    EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"LPT9", nullptr));
    EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"LPT9", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DefineDosDeviceW(0, u"", u"x"));
    // Six successful calls and the two refused ones are all recorded.
    EXPECT_EQ(qvplat::DefineCalls().size(), 8u);
}

TEST_F(ServicesTest, DevicePathsOpenRegisteredDevicesOnly) {
    qvplat::Device device;
    device.timeouts.ReadTotalTimeoutConstant = 42;
    // Echoes the input and reports its size plus the control code, so one number shows that both
    // arrived: 3 bytes with code 10 give 13. An output buffer smaller than the input makes it
    // return FALSE.
    device.ioctl = [](DWORD code, const std::vector<unsigned char> &in, void *out, DWORD cbOut,
                      DWORD *pcb) {
        if (cbOut < in.size()) return FALSE;
        std::copy(in.begin(), in.end(), static_cast<unsigned char *>(out));
        *pcb = static_cast<DWORD>(in.size()) + code;
        return TRUE;
    };
    // A device is reached in two steps, from DOS name to target and from target to registered
    // device. Both entries are needed before "\\.\dev0" can open.
    qvplat::RegisterDevice(u"\\Device\\Serial0", device);
    qvplat::DefineDevice(u"DEV0", u"\\Device\\Serial0");
    qvplat::DefineDevice(u"EMPTY", u"");
    qvplat::DefineDevice(u"NODEV", u"\\Device\\None");

    // Three ways for the lookup to break: a name with an empty target, a target without a device,
    // and a name that was not defined. They give the same error.
    for (const char16_t *path : {u"\\\\.\\EMPTY", u"\\\\.\\NODEV", u"\\\\.\\UNDEFINED"}) {
        EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    }
    HANDLE h = CreateFileW(u"\\\\.\\dev0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvplat::DeviceHandlesOpen(), 1);

    COMMTIMEOUTS cto{};
    EXPECT_TRUE(GetCommTimeouts(h, &cto));
    EXPECT_EQ(cto.ReadTotalTimeoutConstant, 42u);
    cto.ReadIntervalTimeout = 7;
    EXPECT_TRUE(SetCommTimeouts(h, &cto));
    // The timeouts belong to the registered device and not to the handle: the open handle first
    // read the 42 set up there, and its change is visible there now.
    EXPECT_EQ(qvplat::FindDevice(u"\\Device\\Serial0")->timeouts.ReadIntervalTimeout, 7u);

    unsigned char in[3] = {1, 2, 3}, out[8] = {};
    DWORD cb = 0;
    EXPECT_TRUE(DeviceIoControl(h, 10, in, 3, out, 8, &cb, nullptr));
    EXPECT_EQ(cb, 13u);
    EXPECT_EQ(out[2], 3);
    EXPECT_FALSE(DeviceIoControl(h, 10, in, 3, out, 2, &cb, nullptr));

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(qvplat::DeviceHandlesOpen(), 0);
    // On a closed handle: invalid. On a plain file: not supported.
    EXPECT_FALSE(GetCommTimeouts(h, &cto));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    HANDLE hFile =
        CreateFileW(u"C:\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetCommTimeouts(hFile, &cto));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(DeviceIoControl(hFile, 1, nullptr, 0, nullptr, 0, &cb, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    CloseHandle(hFile);
    // The three refused opens and the successful one are recorded; the plain file is not. Index 3
    // is therefore the successful open, with its path spelled as the caller wrote it.
    ASSERT_EQ(qvplat::DeviceOpens().size(), 4u);
    EXPECT_EQ(qvplat::DeviceOpens()[3].path, u"\\\\.\\dev0");
}

TEST_F(ServicesTest, GetJobFollowsTheTwoCallSizeProtocol) {
    qvplat::AddPrinter(u"Fax");
    qvplat::JobScript job;
    job.document = u"CP000001";
    job.dmYResolution = 98;
    job.totalPages = 4;
    qvplat::SetJob(u"Fax", 3, job);
    std::u16string name = u"Fax";
    HANDLE hPrinter = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &hPrinter, nullptr));
    EXPECT_EQ(qvplat::OpenPrinterHandles(), 1);

    DWORD cbNeeded = 0;
    // The first call passes no buffer and is meant to fail; it leaves the required size in
    // cbNeeded. That size exceeds the two structures because the strings lie in the same block.
    EXPECT_FALSE(GetJobW(hPrinter, 3, 2, nullptr, 0, &cbNeeded));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(cbNeeded, sizeof(JOB_INFO_2W) + sizeof(DEVMODEW));
    std::vector<uint8_t> block(cbNeeded);
    // One byte short must fail too. The call also writes cbNeeded again, and the next call passes
    // that value as its buffer size, so the failure has to leave the full size there.
    EXPECT_FALSE(GetJobW(hPrinter, 3, 2, block.data(), cbNeeded - 1, &cbNeeded));
    ASSERT_TRUE(GetJobW(hPrinter, 3, 2, block.data(), cbNeeded, &cbNeeded));
    const JOB_INFO_2W *pInfo = reinterpret_cast<const JOB_INFO_2W *>(block.data());
    EXPECT_EQ(std::u16string(pInfo->pDocument), u"CP000001");
    EXPECT_EQ(pInfo->pDevMode->dmYResolution, 98);
    EXPECT_EQ(pInfo->TotalPages, 4u);
    // Everything it points at lies in the caller's block.
    for (const void *p : {(const void *)pInfo->pDocument, (const void *)pInfo->pDevMode,
                          (const void *)pInfo->pPrinterName}) {
        EXPECT_GE(p, (const void *)block.data());
        EXPECT_LT(p, (const void *)(block.data() + block.size()));
    }
    EXPECT_FALSE(GetJobW(hPrinter, 99, 2, block.data(), cbNeeded, &cbNeeded));
    EXPECT_TRUE(SetJobW(hPrinter, 3, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER));

    // Injected failures hit the nth call of their kind.
    qvplat::Fail(qvplat::Call::GetJob, 1, 1, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(GetJobW(hPrinter, 3, 2, block.data(), cbNeeded, &cbNeeded));
    EXPECT_FALSE(GetJobW(hPrinter, 3, 2, block.data(), cbNeeded, &cbNeeded));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_TRUE(GetJobW(hPrinter, 3, 2, block.data(), cbNeeded, &cbNeeded));

    EXPECT_TRUE(ClosePrinter(hPrinter));
    // A second close is refused and must not count down again, so the total stays at 0.
    EXPECT_FALSE(ClosePrinter(hPrinter));
    EXPECT_EQ(qvplat::OpenPrinterHandles(), 0);
    std::u16string other = u"Other";
    EXPECT_FALSE(OpenPrinterW(other.data(), &hPrinter, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);

    // Without a document or a DEVMODE the record says so.
    job.hasDocument = false;
    job.hasDevMode = false;
    qvplat::SetJob(u"Fax", 4, job);
    ASSERT_TRUE(OpenPrinterW(name.data(), &hPrinter, nullptr));
    GetJobW(hPrinter, 4, 2, nullptr, 0, &cbNeeded);
    block.assign(cbNeeded, 0);
    ASSERT_TRUE(GetJobW(hPrinter, 4, 2, block.data(), cbNeeded, &cbNeeded));
    EXPECT_EQ(pInfo->pDocument, nullptr);
    EXPECT_EQ(pInfo->pDevMode, nullptr);
    ClosePrinter(hPrinter);
}

TEST_F(ServicesTest, ImpersonationIsTrackedAndTheTokenReturned) {
    EXPECT_TRUE(qvplat::Impersonating());
    // The test starts out impersonating. Reverting hands out a token that counts as one open
    // handle, and ImpersonatePrinterClient takes it back, which brings the count to 0 without a
    // CloseHandle.
    HANDLE hToken = RevertToPrinterSelf();
    ASSERT_NE(hToken, nullptr);
    EXPECT_FALSE(qvplat::Impersonating());
    EXPECT_EQ(qvplat::OpenHandles(), 1);
    EXPECT_TRUE(ImpersonatePrinterClient(hToken));
    EXPECT_TRUE(qvplat::Impersonating());
    EXPECT_EQ(qvplat::OpenHandles(), 0);
}

TEST_F(ServicesTest, CommonDocumentsClockEventsWindowsAndProcesses) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, TRUE));
    EXPECT_EQ(std::u16string(path), u"C:\\users\\Public\\Documents");
    qvplat::SetCommonDocuments(u"C:\\new\\docs");
    // The new folder does not exist yet, so the call fails while its last argument is FALSE. With
    // TRUE it creates the folder, missing parent included.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, TRUE));
    EXPECT_TRUE(std::filesystem::is_directory(qvplat::HostPath(u"C:\\new\\docs")));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x0005, TRUE));

    SYSTEMTIME st{2024, 5, 0, 3, 23, 59, 58, 0}, now{};
    qvplat::SetClock(st);
    GetLocalTime(&now);
    EXPECT_EQ(now.wHour, 23);
    EXPECT_EQ(now.wSecond, 58);

    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ev"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    qvplat::CreateNamedEvent(u"ev");
    HANDLE hEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ev");
    ASSERT_NE(hEvent, nullptr);
    EXPECT_TRUE(SetEvent(hEvent));
    EXPECT_TRUE(qvplat::NamedEventIsSet(u"ev"));
    EXPECT_TRUE(CloseHandle(hEvent));

    // The handler answers with the byte count it was given. The array "ab" has three 2-byte
    // characters with its terminator, so 6 is expected as the result and as the size of the
    // recorded data.
    HWND hWnd = qvplat::CreateWindowFor(
        u"Cls", u"Title", [](const qvplat::Message &m) { return static_cast<LRESULT>(m.cbData); });
    EXPECT_EQ(FindWindowW(u"cls", u"Title"), hWnd);
    EXPECT_EQ(FindWindowW(u"Cls", u"Other"), nullptr);
    char16_t text[] = u"ab";
    COPYDATASTRUCT cds{5, sizeof(text), text};
    EXPECT_EQ(SendMessageW(hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 6);
    std::vector<qvplat::Message> messages = qvplat::MessagesSentTo(hWnd);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].dwData, 5u);
    EXPECT_EQ(messages[0].data.size(), 6u);
    EXPECT_FALSE(messages[0].timeoutCall);
    // With a time limit: the handler's result through the last argument; a
    // hung window's thread takes nothing, and the call ends with a timeout.
    DWORD_PTR dwResult = 0;
    EXPECT_EQ(SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                  SMTO_ABORTIFHUNG, 250, &dwResult),
              1);
    EXPECT_EQ(dwResult, 6u);
    qvplat::HangWindow(hWnd);
    // A marker value: a call that times out must leave the result variable as it was.
    dwResult = 99;
    EXPECT_EQ(SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                  250, &dwResult),
              0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
    EXPECT_EQ(dwResult, 99u);
    messages = qvplat::MessagesSentTo(hWnd);
    // The message to the hung window is recorded although its handler gave no answer, which makes
    // three: the plain send at 0 and the two timed ones at 1 and 2.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[2].timeoutCall);
    EXPECT_EQ(messages[1].fuFlags, UINT(SMTO_ABORTIFHUNG));
    EXPECT_EQ(messages[2].uTimeout, 250u);
    qvplat::DestroyWindowFor(hWnd);
    EXPECT_EQ(SendMessageW(hWnd, WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, 0, SMTO_NORMAL, 250, nullptr), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // An array and not a literal, because CreateProcessW takes the command line as writable
    // memory.
    char16_t cmd[] = u"client.exe";
    EXPECT_FALSE(
        CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    bool bIdle = false;
    // The first launch failed because no launcher was set. The callback captures bIdle by
    // reference, so the variable must live until the wait below has returned.
    qvplat::SetLauncher([](const qvplat::Launch &, DWORD *) { return TRUE; }, WAIT_TIMEOUT,
                        [&] { bIdle = true; });
    ASSERT_TRUE(
        CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, 5000), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(bIdle);
    // The thread handle is valid but does not name a process, so the wait fails rather than timing
    // out.
    EXPECT_EQ(WaitForInputIdle(pi.hThread, 5000), WAIT_FAILED);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The launch refused before SetLauncher is recorded as well.
    EXPECT_EQ(qvplat::Launches().size(), 2u);
    EXPECT_EQ(qvplat::OpenHandles(), 0);
}
