// Fuzz target: the transceive channel. The input is a script of operations
// on one monitor: transceive handles opened with any object name and access
// and closed again, commands of any name with any input, output size and
// needed-size slot, port handles held open (a port in use must not be
// deleted), and the spooler's and the platform's answers scripted between
// them (the spooler's port list, failing enumerations, library lookups,
// profile writes and allocations).
//
// After each command: the output is written only within the bytes the
// command answers with, the needed size follows the command's rules, and
// while no failure is scripted the results of the port commands follow the
// port list and the spooler's list exactly. At the end every handle is closed
// and the monitor must leave nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <map>
#include <vector>

#include "fuzz_world.h"

namespace {

constexpr uint8_t kFill = 0xA5;
constexpr DWORD kUnset = 0xCDCDCDCD;

// The commands, in the order of kCommands: a script picks them by name.
enum class Cmd {
    MonitorUI,
    ConfigureLPTPortCommandOK,
    AddPort,
    DeletePort,
    PortExists,
    PortIsValid,
    GetTransmissionRetryTimeout,
    SetDefaultCommConfig,
    GetDefaultCommConfig,
    Unknown,  // any other name
};
const char16_t *const kCommands[] = {
    u"MonitorUI",
    u"ConfigureLPTPortCommandOK",
    u"AddPort",
    u"DeletePort",
    u"PortExists",
    u"PortIsValid",
    u"GetTransmissionRetryTimeout",
    u"SetDefaultCommConfig",
    u"GetDefaultCommConfig",
};
static_assert(sizeof kCommands / sizeof *kCommands == size_t(Cmd::Unknown),
              "a name for every command");

Cmd CommandNamed(const std::u16string &command) {
    for (size_t i = 0; i < size_t(Cmd::Unknown); ++i)
        if (command == kCommands[i]) return static_cast<Cmd>(i);
    return Cmd::Unknown;
}

// The commands that change the monitor's ports or settings, which need the
// right to administer.
bool IsChanging(Cmd cmd) {
    return cmd == Cmd::ConfigureLPTPortCommandOK || cmd == Cmd::AddPort || cmd == Cmd::DeletePort ||
           cmd == Cmd::SetDefaultCommConfig;
}

const char16_t *const kNames[] = {
    u"KZPORT",
    u"kzport",
    u"KZPORT:",
    u"COM1:",
    u"COM1",
    u"lpt1:",
    u"FILE:",
    u"file:",
    u"C:\\probe.txt",
    u"C:\\windows\\win.ini",
    u"C:\\missing\\x",
    u"\\\\.\\NONSPOOLED_KZPORT",
    u"",
    u"45",
    u"-1",
    u"99999999999",
    u",XcvMonitor Quorvan",
    u",XcvPort KZPORT",
};

std::u16string Pick(FuzzedDataProvider &in, const char16_t *const *table, size_t n) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {  // any text
        std::u16string s;
        size_t len = in.ConsumeIntegralInRange<size_t>(0, 40);
        for (size_t i = 0; i < len; ++i) s.push_back(in.ConsumeIntegral<char16_t>());
        return s;
    }
    case 1: {  // a known one, changed in one place
        std::u16string s = table[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
        if (!s.empty()) {
            size_t at = in.ConsumeIntegralInRange<size_t>(0, s.size() - 1);
            s[at] = in.ConsumeBool() ? static_cast<char16_t>(s[at] ^ 0x20)
                                     : in.ConsumeIntegral<char16_t>();
        }
        return s;
    }
    default:
        return table[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
    }
}

bool EqualNoCase(const std::u16string &a, const std::u16string &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               auto f = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
               return f(x) == f(y);
           });
}

// The string a command reads from its input: up to the first zero unit within
// the input's bytes; false when there is none.
bool InputString(const std::vector<uint8_t> &bytes, bool bNull, std::u16string *s) {
    if (bNull) return false;
    s->clear();
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) return true;
        s->push_back(c);
    }
    return false;
}

struct World {
    std::vector<std::u16string> spoolerPorts;
    bool bFailureScripted = false;  // the next command's platform answers are not the plain ones
    bool bEnumMayFail = false;      // an enumeration failure was armed and may still wait
};

bool SpoolerHas(const World &w, const std::u16string &name) {
    for (const auto &p : w.spoolerPorts)
        if (EqualNoCase(p, name)) return true;
    return false;
}

bool AnyRecordNamed(const IniLocalMon *pMon, const std::u16string &name) {
    for (const IniPort *p = pMon->pIniPort; p; p = p->pNext)
        if (EqualNoCase(qvplat::U16(qvplat::U8(p->pName)), name)) return true;
    return false;
}

// One XcvDataPort call as the script makes it, what the monitor held before
// it, and its result.
struct Call {
    Cmd cmd = Cmd::Unknown;
    std::u16string command;
    bool bAdmin = false;  // the handle was opened with the right to administer
    std::vector<uint8_t> input;
    bool bNullInput = false;
    DWORD cbOut = 0;
    bool bNullOutput = false;
    bool bNullNeeded = false;
    // Exact-size blocks, so that the sanitizer sees any access past them.
    std::vector<uint8_t> inBlock;
    uint8_t *pIn = nullptr;
    std::vector<uint8_t> out;
    uint8_t *pOut = nullptr;
    DWORD needed = kUnset;
    DWORD cbOutSeen = 0;  // the output size the command can use: 0 without an output

    bool bString = false;  // the input holds a terminated string: `text`
    std::u16string text;
    bool bRecordBefore = false;  // a port record was named `text`
    size_t portsBefore = 0;
    std::map<std::u16string, std::u16string> portsKeysBefore;

    DWORD r = 0;
    size_t cbAnswer = 0;  // how many output bytes the command may write
};

// The input: a name, whole or cut short, or any bytes; now and then none.
void ReadInput(FuzzedDataProvider &in, Call *c) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        c->input = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 80));
        break;
    case 1:
        c->bNullInput = true;
        break;
    default: {
        std::u16string name = Pick(in, kNames, sizeof kNames / sizeof *kNames);
        c->input.resize((name.size() + 1) * 2);
        std::memcpy(c->input.data(), name.c_str(), c->input.size());
        if (in.ConsumeBool())
            c->input.resize(in.ConsumeIntegralInRange<size_t>(0, c->input.size()));
        break;
    }
    }
}

// The command, its input, the sizes and the null pointers, from the script.
void ReadCall(FuzzedDataProvider &in, const IniXcvPort *pXcv, Call *c) {
    c->bAdmin = (pXcv->GrantedAccess & SERVER_ACCESS_ADMINISTER) != 0;
    c->command = Pick(in, kCommands, sizeof kCommands / sizeof *kCommands);
    c->cmd = CommandNamed(c->command);
    ReadInput(in, c);
    c->cbOut = in.ConsumeIntegralInRange<DWORD>(0, 80);
    c->bNullOutput = in.ConsumeIntegralInRange(0, 7) == 0;
    c->bNullNeeded = in.ConsumeIntegralInRange(0, 7) == 0;

    c->inBlock = c->input;
    c->pIn = c->bNullInput ? nullptr : (c->inBlock.empty() ? nullptr : c->inBlock.data());
    if (!c->bNullInput && c->inBlock.empty()) {
        c->inBlock.reserve(1);
        c->pIn = c->inBlock.data();
    }
    c->out.assign(c->bNullOutput ? 0 : c->cbOut, kFill);
    c->pOut = c->bNullOutput ? nullptr : (c->out.empty() ? nullptr : c->out.data());
    c->cbOutSeen = c->pOut ? c->cbOut : 0;
}

void NoteBefore(const qvfuzz::Monitor &m, Call *c) {
    c->portsBefore = qvfuzz::PortCount(m.pIniLocalMon);
    c->portsKeysBefore = qvplat::ProfileSection(u"ports");
    c->bString = InputString(c->input, c->bNullInput || c->pIn == nullptr, &c->text);
    c->bRecordBefore = c->bString && AnyRecordNamed(m.pIniLocalMon, c->text);
}

void Invoke(const qvfuzz::Monitor &m, HANDLE hXcv, Call *c) {
    c->r = m.pMonitor2->pfnXcvDataPort(hXcv, c->command.c_str(), c->pIn,
                                       c->bNullInput ? 0 : static_cast<DWORD>(c->input.size()),
                                       c->pOut, c->cbOut, c->bNullNeeded ? nullptr : &c->needed);
}

void CheckUnknownCommand(const Call &c) {
    qvfuzz::Check(c.r == ERROR_INVALID_PARAMETER, "an unknown command did not give 87");
    qvfuzz::Check(c.needed == kUnset, "an unknown command stored a needed size");
}

void CheckMonitorUI(Call *c) {
    qvfuzz::Check(c->bNullNeeded || c->needed == 20, "MonitorUI: needed size is not 20");
    qvfuzz::Check(c->r == (c->cbOutSeen < 20 ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS),
                  "MonitorUI: wrong result");
    if (c->r == 0) {
        qvfuzz::Check(std::memcmp(c->pOut, u"qvmui.dll", 20) == 0, "MonitorUI: wrong name");
        c->cbAnswer = 20;
    }
}

// PortExists and GetTransmissionRetryTimeout answer with a DWORD.
void CheckDwordAnswer(const World &w, Call *c) {
    qvfuzz::Check(c->bNullNeeded || c->needed == 4, "needed size is not 4");
    if (c->cbOutSeen < 4) {
        qvfuzz::Check(c->r == ERROR_INSUFFICIENT_BUFFER, "a short output did not give 122");
    } else if (c->cmd == Cmd::GetTransmissionRetryTimeout) {
        qvfuzz::Check(c->r == 0, "GetTransmissionRetryTimeout failed");
        DWORD v;
        std::memcpy(&v, c->pOut, 4);
        qvfuzz::Check(
            v == static_cast<DWORD>(GetProfileIntW(u"windows", u"TransmissionRetryTimeout", 45)),
            "GetTransmissionRetryTimeout: another value than the profile's");
        c->cbAnswer = 4;
    } else if (!c->bString) {
        qvfuzz::Check(c->r == ERROR_INVALID_PARAMETER,
                      "PortExists: an unterminated name did not give 87");
    } else if (c->r == 0) {
        DWORD v;
        std::memcpy(&v, c->pOut, 4);
        qvfuzz::Check(v == 0 || v == 1, "PortExists: output neither 0 nor 1");
        if (!w.bFailureScripted && !w.bEnumMayFail)
            qvfuzz::Check(v == (SpoolerHas(w, c->text) ? 1u : 0u), "PortExists: wrong answer");
        c->cbAnswer = 4;
    } else {
        qvfuzz::Check(w.bFailureScripted, "PortExists failed without a scripted failure");
    }
}

void CheckGetDefaultCommConfig(Call *c) {
    if (c->cbOutSeen < sizeof(COMMCONFIG)) {
        qvfuzz::Check(c->r == ERROR_INSUFFICIENT_BUFFER,
                      "GetDefaultCommConfig: short output not 122");
        qvfuzz::Check(c->needed == kUnset, "GetDefaultCommConfig: short output stored a size");
    } else {
        c->cbAnswer = c->cbOutSeen;
    }
}

// The result, the needed size and how much output each command answers with.
void CheckAnswer(const World &w, Call *c) {
    switch (c->cmd) {
    case Cmd::Unknown:
        CheckUnknownCommand(*c);
        break;
    case Cmd::MonitorUI:
        CheckMonitorUI(c);
        break;
    case Cmd::PortExists:
    case Cmd::GetTransmissionRetryTimeout:
        CheckDwordAnswer(w, c);
        break;
    case Cmd::GetDefaultCommConfig:
        CheckGetDefaultCommConfig(c);
        break;
    default:
        break;
    }
}

void CheckRights(const Call &c) {
    if (IsChanging(c.cmd) && !c.bAdmin) {
        qvfuzz::Check(c.r == ERROR_ACCESS_DENIED,
                      "a changing command without the right did not give 5");
        qvfuzz::Check(c.needed == kUnset, "a refused command stored a needed size");
    }
    if ((c.cmd == Cmd::AddPort || c.cmd == Cmd::DeletePort) && c.bAdmin && !c.bString)
        qvfuzz::Check(c.r == ERROR_INVALID_PARAMETER, "a port command took an unterminated name");
}

// Port list and "ports" follow the port commands, and nothing else.
void CheckPortList(const qvfuzz::Monitor &m, const Call &c, long cPortOpens) {
    const size_t portsAfter = qvfuzz::PortCount(m.pIniLocalMon);
    const auto portsKeysAfter = qvplat::ProfileSection(u"ports");
    if (c.cmd == Cmd::AddPort && c.r == 0) {
        qvfuzz::Check(portsAfter == c.portsBefore + 1, "AddPort succeeded without a new record");
        qvfuzz::Check(portsKeysAfter.count(u"KZPORT") == 1, "AddPort succeeded without its key");
    } else if (c.cmd == Cmd::DeletePort && c.r == 0) {
        qvfuzz::Check(portsAfter + 1 == c.portsBefore,
                      "DeletePort succeeded without removing a record");
        qvfuzz::Check(cPortOpens == 0, "DeletePort removed a record that a port handle holds");
    } else {
        qvfuzz::Check(portsAfter == c.portsBefore,
                      "the port list changed without a port command's success");
        qvfuzz::Check(portsKeysAfter == c.portsKeysBefore,
                      "\"ports\" changed without a port command's success");
    }
}

// While no failure is scripted, AddPort and DeletePort give exactly the
// result that the spooler's list and the port list call for.
void CheckPortCommandResult(const World &w, const Call &c, long cPortOpens) {
    if (w.bFailureScripted || w.bEnumMayFail || !c.bAdmin || !c.bString) return;
    if (c.cmd == Cmd::AddPort) {
        DWORD expected = SpoolerHas(w, c.text) ? ERROR_ALREADY_EXISTS
                         : c.text != u"KZPORT" ? ERROR_INVALID_NAME
                                               : ERROR_SUCCESS;
        if (c.r != expected)
            qvfuzz::Fail("AddPort \"" + qvplat::U8(c.text) + "\": " + std::to_string(c.r) +
                         ", not " + std::to_string(expected));
    } else if (c.cmd == Cmd::DeletePort) {
        DWORD expected = !c.bRecordBefore ? ERROR_FILE_NOT_FOUND
                         : cPortOpens > 0 ? ERROR_BUSY
                                          : ERROR_SUCCESS;
        if (c.r != expected)
            qvfuzz::Fail("DeletePort \"" + qvplat::U8(c.text) + "\": " + std::to_string(c.r) +
                         ", not " + std::to_string(expected));
    }
}

void CheckOutputBeyondTheAnswer(const Call &c) {
    // GetDefaultCommConfig hands the whole buffer to the platform.
    if (c.cmd == Cmd::GetDefaultCommConfig) return;
    for (size_t i = c.cbAnswer; i < c.out.size(); ++i)
        qvfuzz::Check(c.out[i] == kFill, "a command wrote output it does not answer with");
}

void Command(qvfuzz::Monitor &m, World &w, FuzzedDataProvider &in, HANDLE hXcv, long cPortOpens) {
    Call c;
    ReadCall(in, static_cast<IniXcvPort *>(hXcv), &c);
    NoteBefore(m, &c);
    Invoke(m, hXcv, &c);
    CheckAnswer(w, &c);
    CheckRights(c);
    CheckPortList(m, c, cPortOpens);
    CheckPortCommandResult(w, c, cPortOpens);
    CheckOutputBeyondTheAnswer(c);
    w.bFailureScripted = false;
}

// The handles a script holds open.
struct Handles {
    std::vector<HANDLE> xcv;
    std::vector<HANDLE> ports;
};

// A transceive handle opened with any object name and access.
void OpenXcvHandle(qvfuzz::Monitor &m, World &w, FuzzedDataProvider &in, Handles &h) {
    if (h.xcv.size() >= 8) return;
    std::u16string object = Pick(in, kNames, sizeof kNames / sizeof *kNames);
    ACCESS_MASK access =
        in.ConsumeBool() ? SERVER_ACCESS_ADMINISTER : in.ConsumeIntegral<uint32_t>();
    HANDLE hXcv = reinterpret_cast<HANDLE>(1);
    BOOL bOk = m.pMonitor2->pfnXcvOpenPort(m.hMonitor, object.c_str(), access, &hXcv);
    if (w.bFailureScripted) {
        qvfuzz::Check(bOk == (hXcv != nullptr), "XcvOpenPort's result and handle disagree");
    } else {
        qvfuzz::Check(bOk && hXcv != nullptr, "XcvOpenPort failed");
    }
    w.bFailureScripted = false;
    if (!bOk) return;
    IniXcvPort *p = m.pIniLocalMon->pIniXcvPort;
    while (p && p->pNext) p = p->pNext;
    qvfuzz::Check(p == hXcv, "a new transceive handle is not at the list's tail");
    qvfuzz::Check(qvplat::U16(qvplat::U8(p->pName)) == qvplat::U16(qvplat::U8(object.c_str())) &&
                      p->GrantedAccess == access,
                  "a transceive handle lost its name or access");
    h.xcv.push_back(hXcv);
}

void CloseXcvHandle(qvfuzz::Monitor &m, FuzzedDataProvider &in, Handles &h) {
    if (h.xcv.empty()) return;
    size_t i = in.ConsumeIntegralInRange<size_t>(0, h.xcv.size() - 1);
    qvfuzz::Check(m.pMonitor2->pfnXcvClosePort(h.xcv[i]), "XcvClosePort returned FALSE");
    h.xcv.erase(h.xcv.begin() + static_cast<long>(i));
    size_t n = 0;
    for (IniXcvPort *p = m.pIniLocalMon->pIniXcvPort; p; p = p->pNext) ++n;
    qvfuzz::Check(n == h.xcv.size(), "the transceive list lost or kept a record");
}

void CommandOnAHandle(qvfuzz::Monitor &m, World &w, FuzzedDataProvider &in, Handles &h) {
    if (h.xcv.empty()) return;
    HANDLE hXcv = h.xcv[in.ConsumeIntegralInRange<size_t>(0, h.xcv.size() - 1)];
    Command(m, w, in, hXcv, static_cast<long>(h.ports.size()));
}

void ChangeTheSpoolersPortList(World &w, FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        w.spoolerPorts.clear();
        break;
    case 1:
        w.spoolerPorts = {u"KZPORT"};
        break;
    case 2: {
        // As the spooler holds it: up to its first zero unit.
        std::u16string name = Pick(in, kNames, sizeof kNames / sizeof *kNames);
        w.spoolerPorts.push_back(name.substr(0, name.find(u'\0')));
        break;
    }
    default:
        w.spoolerPorts = {u"LPT1:", u"COM1:", u"FILE:"};
        break;
    }
    qvplat::SetSpoolerPorts(w.spoolerPorts);
}

// A failure for the next operation.
void ScriptAFailure(World &w, FuzzedDataProvider &in) {
    w.bFailureScripted = true;
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        qvplat::Fail(qvplat::Call::EnumPorts, in.ConsumeIntegralInRange(0, 1), 1,
                     in.ConsumeIntegralInRange<DWORD>(0, 200));
        w.bEnumMayFail = true;  // until the failure is met, which the harness cannot see
        break;
    case 1:
        qvplat::Fail(qvplat::Call::LoadLibrary, 0, -1);
        break;
    case 2:
        qvplat::Fail(qvplat::Call::GetProcAddress, 0, -1);
        break;
    case 3:
        qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1);
        break;
    default:
        qvplat::Fail(qvplat::Call::Allocation, in.ConsumeIntegralInRange(0, 3), 1);
        break;
    }
}

// A port handle held open, or closed again.
void HoldOrReleaseAPort(qvfuzz::Monitor &m, FuzzedDataProvider &in, Handles &h) {
    if (h.ports.size() < 3 && in.ConsumeBool()) {
        std::u16string name = in.ConsumeBool() ? u"KZPORT" : u"kzport";
        HANDLE hPort = nullptr;
        if (m.pMonitor2->pfnOpenPort(m.hMonitor, name.data(), &hPort)) h.ports.push_back(hPort);
    } else if (!h.ports.empty()) {
        m.pMonitor2->pfnClosePort(h.ports.back());
        h.ports.pop_back();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    qvfuzz::Monitor m;
    World w;
    w.spoolerPorts = {u"LPT1:", u"COM1:", u"FILE:"};
    qvplat::SetSpoolerPorts(w.spoolerPorts);

    Handles h;
    for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1:
            OpenXcvHandle(m, w, in, h);
            break;
        case 2:
            CloseXcvHandle(m, in, h);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            CommandOnAHandle(m, w, in, h);
            break;
        case 8:
            ChangeTheSpoolersPortList(w, in);
            break;
        case 9:
            ScriptAFailure(w, in);
            break;
        case 10:
            HoldOrReleaseAPort(m, in, h);
            break;
        default:
            qvplat::ClearFailures();
            w.bFailureScripted = false;
            break;
        }
        if (!w.bFailureScripted) qvplat::ClearFailures();
    }
    for (HANDLE hPort : h.ports) m.pMonitor2->pfnClosePort(hPort);
    for (HANDLE hXcv : h.xcv) m.pMonitor2->pfnXcvClosePort(hXcv);
    return 0;
}
