// Wine's own spooler as the host: qvmonctl installs the DLL as a print
// monitor, and a client of winspool (a process that uses the system's
// spoolss.dll, see the stage script) gets its answers from our monitor: the port at levels 1 and 2
// with our string table, and the transceive commands. Then qvmonctl removes it.
#include <gtest/gtest.h>

#include <string>

#include "host_support.h"

using namespace qvhost;

namespace {

const std::string kMonitorName = "Quorvan 打印监视器";

std::wstring Ctl() { return Quote(SuiteDir() + L"\\..\\qvmonctl.exe"); }
std::wstring Client() { return Quote(SuiteDir() + L"\\qvmon_spooler_client.exe"); }

bool Has(const std::string &out, const std::string &line)
{
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

int RunSystem(const std::wstring &cmd, std::string *pOut)
{
    return Run(cmd, pOut, {}, 60000);
}

}  // namespace

TEST(SpoolerHost, InstallAnswerThroughWinspoolUninstall)
{
    std::string out;
    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
    EXPECT_TRUE(Has(out, "not installed")) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    EXPECT_EQ(out.rfind("installed: monitor \"" + kMonitorName + "\"", 0), 0u) << out;
    EXPECT_NE(out.find("faxes land in C:\\users\\Public\\Documents"), std::string::npos) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    EXPECT_EQ(out.rfind("already installed", 0), 0u) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port KZPORT: listed by \"" + kMonitorName + "\"")) << out;
    EXPECT_TRUE(Has(out, "file C:\\windows\\system32\\qvmui.dll (the port's settings dialogs): "
                         "present")) << out;

    ASSERT_EQ(RunSystem(Client() + L" monitors", &out), 0) << out;
    EXPECT_TRUE(Has(out, "monitor " + kMonitorName + "|qvmon.dll")) << out;

    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port1 KZPORT")) << out;
    EXPECT_TRUE(Has(out, "port2 KZPORT|" + kMonitorName + "|Quorvan 端口|1")) << out;

    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", L"33");
    ASSERT_EQ(RunSystem(Client() + L" xcv " + Quote(Wide(kMonitorName)) + L" KZPORT", &out), 0)
        << out;
    EXPECT_TRUE(Has(out, "MonitorUI 0 20 qvmui.dll")) << out;
    EXPECT_TRUE(Has(out, "PortExists 0 4 1")) << out;
    EXPECT_TRUE(Has(out, "GetTransmissionRetryTimeout 0 4 33")) << out;
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);

    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_TRUE(Has(out, "removed: monitor \"" + kMonitorName + "\"")) << out;
    EXPECT_TRUE(Has(out, "removed: C:\\windows\\system32\\qvmui.dll")) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_FALSE(Has(out, "port1 KZPORT")) << out;
    ASSERT_EQ(RunSystem(Client() + L" monitors", &out), 0) << out;
    EXPECT_EQ(out.find(kMonitorName), std::string::npos) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_TRUE(Has(out, "not installed: nothing to remove")) << out;
}

TEST(SpoolerHost, InstallerRefusals)
{
    std::string out;
    EXPECT_EQ(RunSystem(Ctl(), &out), 2) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" remove", &out), 2) << out;
    EXPECT_NE(out.find("usage: qvmonctl install [DLL] | uninstall | status"), std::string::npos);

    // Not a DLL at all, and a DLL built for the other platform.
    wchar_t dir[MAX_PATH] = {};
    GetWindowsDirectoryW(dir, MAX_PATH);
    EXPECT_EQ(RunSystem(Ctl() + L" install " + Quote(std::wstring(dir) + L"\\win.ini"), &out), 1)
        << out;
    EXPECT_NE(out.find("cannot read the monitor DLL"), std::string::npos) << out;

    std::wstring other = SuiteDir() + (sizeof(void *) == 4 ? L"\\..\\..\\win64\\qvmon.dll"
                                                           : L"\\..\\..\\win32\\qvmon.dll");
    if (FileExists(other)) {
        EXPECT_EQ(RunSystem(Ctl() + L" install " + Quote(other), &out), 1) << out;
        EXPECT_NE(out.find("use the qvmon.dll built for it"), std::string::npos) << out;
    }
    EXPECT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
}
