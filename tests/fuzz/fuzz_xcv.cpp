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
#include <vector>

#include "fuzz_world.h"

namespace {

constexpr uint8_t kFill = 0xA5;
constexpr DWORD kUnset = 0xCDCDCDCD;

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

void Command(qvfuzz::Monitor &m, World &w, FuzzedDataProvider &in, HANDLE hXcv, long cPortOpens) {
    IniXcvPort *pXcv = static_cast<IniXcvPort *>(hXcv);
    const bool bAdmin = (pXcv->GrantedAccess & SERVER_ACCESS_ADMINISTER) != 0;
    std::u16string command = Pick(in, kCommands, sizeof kCommands / sizeof *kCommands);

    // The input: a name, whole or cut short, or any bytes; now and then none.
    std::vector<uint8_t> input;
    bool bNullInput = false;
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        input = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 80));
        break;
    case 1:
        bNullInput = true;
        break;
    default: {
        std::u16string name = Pick(in, kNames, sizeof kNames / sizeof *kNames);
        input.resize((name.size() + 1) * 2);
        std::memcpy(input.data(), name.c_str(), input.size());
        if (in.ConsumeBool()) input.resize(in.ConsumeIntegralInRange<size_t>(0, input.size()));
        break;
    }
    }
    const DWORD cbOut = in.ConsumeIntegralInRange<DWORD>(0, 80);
    const bool bNullOutput = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool bNullNeeded = in.ConsumeIntegralInRange(0, 7) == 0;

    // Exact-size blocks, so that the sanitizer sees any access past them.
    std::vector<uint8_t> inBlock = input;
    uint8_t *pIn = bNullInput ? nullptr : (inBlock.empty() ? nullptr : inBlock.data());
    if (!bNullInput && inBlock.empty()) {
        inBlock.reserve(1);
        pIn = inBlock.data();
    }
    std::vector<uint8_t> out(bNullOutput ? 0 : cbOut, kFill);
    uint8_t *pOut = bNullOutput ? nullptr : (out.empty() ? nullptr : out.data());
    DWORD needed = kUnset;

    const size_t portsBefore = qvfuzz::PortCount(m.pIniLocalMon);
    const auto portsKeysBefore = qvplat::ProfileSection(u"ports");
    std::u16string text;
    const bool bString = InputString(input, bNullInput || pIn == nullptr, &text);
    const bool bRecordBefore = bString && AnyRecordNamed(m.pIniLocalMon, text);
    const DWORD cbOutSeen = pOut ? cbOut : 0;

    DWORD r = m.pMonitor2->pfnXcvDataPort(hXcv, command.c_str(), pIn,
                                          bNullInput ? 0 : static_cast<DWORD>(input.size()), pOut,
                                          cbOut, bNullNeeded ? nullptr : &needed);

    // How many output bytes the command may write.
    size_t cbAnswer = 0;
    int iCommand = -1;
    for (int i = 0; i < 9; ++i)
        if (command == kCommands[i]) iCommand = i;
    const bool bChanging = iCommand == 1 || iCommand == 2 || iCommand == 3 || iCommand == 7;
    switch (iCommand) {
    case -1:
        qvfuzz::Check(r == ERROR_INVALID_PARAMETER, "an unknown command did not give 87");
        qvfuzz::Check(needed == kUnset, "an unknown command stored a needed size");
        break;
    case 0:
        qvfuzz::Check(bNullNeeded || needed == 20, "MonitorUI: needed size is not 20");
        qvfuzz::Check(r == (cbOutSeen < 20 ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS),
                      "MonitorUI: wrong result");
        if (r == 0) {
            qvfuzz::Check(std::memcmp(pOut, u"qvmui.dll", 20) == 0, "MonitorUI: wrong name");
            cbAnswer = 20;
        }
        break;
    case 4:
    case 6:
        qvfuzz::Check(bNullNeeded || needed == 4, "needed size is not 4");
        if (cbOutSeen < 4) {
            qvfuzz::Check(r == ERROR_INSUFFICIENT_BUFFER, "a short output did not give 122");
        } else if (iCommand == 6) {
            qvfuzz::Check(r == 0, "GetTransmissionRetryTimeout failed");
            DWORD v;
            std::memcpy(&v, pOut, 4);
            qvfuzz::Check(v == static_cast<DWORD>(
                                   GetProfileIntW(u"windows", u"TransmissionRetryTimeout", 45)),
                          "GetTransmissionRetryTimeout: another value than the profile's");
            cbAnswer = 4;
        } else if (!bString) {
            qvfuzz::Check(r == ERROR_INVALID_PARAMETER,
                          "PortExists: an unterminated name did not give 87");
        } else if (r == 0) {
            DWORD v;
            std::memcpy(&v, pOut, 4);
            qvfuzz::Check(v == 0 || v == 1, "PortExists: output neither 0 nor 1");
            if (!w.bFailureScripted && !w.bEnumMayFail)
                qvfuzz::Check(v == (SpoolerHas(w, text) ? 1u : 0u), "PortExists: wrong answer");
            cbAnswer = 4;
        } else {
            qvfuzz::Check(w.bFailureScripted, "PortExists failed without a scripted failure");
        }
        break;
    case 8:
        if (cbOutSeen < sizeof(COMMCONFIG)) {
            qvfuzz::Check(r == ERROR_INSUFFICIENT_BUFFER,
                          "GetDefaultCommConfig: short output not 122");
            qvfuzz::Check(needed == kUnset, "GetDefaultCommConfig: short output stored a size");
        } else {
            cbAnswer = cbOutSeen;
        }
        break;
    default:
        break;
    }
    if (bChanging && !bAdmin) {
        qvfuzz::Check(r == ERROR_ACCESS_DENIED,
                      "a changing command without the right did not give 5");
        qvfuzz::Check(needed == kUnset, "a refused command stored a needed size");
    }
    if ((iCommand == 2 || iCommand == 3) && bAdmin && !bString)
        qvfuzz::Check(r == ERROR_INVALID_PARAMETER, "a port command took an unterminated name");

    // Port list and "ports" follow the port commands, and nothing else.
    const size_t portsAfter = qvfuzz::PortCount(m.pIniLocalMon);
    const auto portsKeysAfter = qvplat::ProfileSection(u"ports");
    if (iCommand == 2 && r == 0) {
        qvfuzz::Check(portsAfter == portsBefore + 1, "AddPort succeeded without a new record");
        qvfuzz::Check(portsKeysAfter.count(u"KZPORT") == 1, "AddPort succeeded without its key");
    } else if (iCommand == 3 && r == 0) {
        qvfuzz::Check(portsAfter + 1 == portsBefore,
                      "DeletePort succeeded without removing a record");
        qvfuzz::Check(cPortOpens == 0, "DeletePort removed a record that a port handle holds");
    } else {
        qvfuzz::Check(portsAfter == portsBefore,
                      "the port list changed without a port command's success");
        qvfuzz::Check(portsKeysAfter == portsKeysBefore,
                      "\"ports\" changed without a port command's success");
    }
    if (!w.bFailureScripted && !w.bEnumMayFail && bAdmin && bString) {
        if (iCommand == 2) {
            DWORD expected = SpoolerHas(w, text) ? ERROR_ALREADY_EXISTS
                             : text != u"KZPORT" ? ERROR_INVALID_NAME
                                                 : ERROR_SUCCESS;
            if (r != expected)
                qvfuzz::Fail("AddPort \"" + qvplat::U8(text) + "\": " + std::to_string(r) +
                             ", not " + std::to_string(expected));
        } else if (iCommand == 3) {
            DWORD expected = !bRecordBefore   ? ERROR_FILE_NOT_FOUND
                             : cPortOpens > 0 ? ERROR_BUSY
                                              : ERROR_SUCCESS;
            if (r != expected)
                qvfuzz::Fail("DeletePort \"" + qvplat::U8(text) + "\": " + std::to_string(r) +
                             ", not " + std::to_string(expected));
        }
    }

    for (size_t i = cbAnswer; i < out.size(); ++i) {
        // GetDefaultCommConfig hands the whole buffer to the platform.
        if (iCommand == 8) break;
        qvfuzz::Check(out[i] == kFill, "a command wrote output it does not answer with");
    }
    w.bFailureScripted = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    qvfuzz::Monitor m;
    World w;
    w.spoolerPorts = {u"LPT1:", u"COM1:", u"FILE:"};
    qvplat::SetSpoolerPorts(w.spoolerPorts);

    std::vector<HANDLE> handles;
    std::vector<HANDLE> portHandles;
    for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1: {
            if (handles.size() >= 8) break;
            std::u16string object = Pick(in, kNames, sizeof kNames / sizeof *kNames);
            ACCESS_MASK access =
                in.ConsumeBool() ? SERVER_ACCESS_ADMINISTER : in.ConsumeIntegral<uint32_t>();
            HANDLE h = reinterpret_cast<HANDLE>(1);
            BOOL bOk = m.pMonitor2->pfnXcvOpenPort(m.hMonitor, object.c_str(), access, &h);
            if (w.bFailureScripted) {
                qvfuzz::Check(bOk == (h != nullptr), "XcvOpenPort's result and handle disagree");
            } else {
                qvfuzz::Check(bOk && h != nullptr, "XcvOpenPort failed");
            }
            w.bFailureScripted = false;
            if (!bOk) break;
            IniXcvPort *p = m.pIniLocalMon->pIniXcvPort;
            while (p && p->pNext) p = p->pNext;
            qvfuzz::Check(p == h, "a new transceive handle is not at the list's tail");
            qvfuzz::Check(
                qvplat::U16(qvplat::U8(p->pName)) == qvplat::U16(qvplat::U8(object.c_str())) &&
                    p->GrantedAccess == access,
                "a transceive handle lost its name or access");
            handles.push_back(h);
            break;
        }
        case 2: {
            if (handles.empty()) break;
            size_t i = in.ConsumeIntegralInRange<size_t>(0, handles.size() - 1);
            qvfuzz::Check(m.pMonitor2->pfnXcvClosePort(handles[i]), "XcvClosePort returned FALSE");
            handles.erase(handles.begin() + static_cast<long>(i));
            size_t n = 0;
            for (IniXcvPort *p = m.pIniLocalMon->pIniXcvPort; p; p = p->pNext) ++n;
            qvfuzz::Check(n == handles.size(), "the transceive list lost or kept a record");
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            if (handles.empty()) break;
            HANDLE h = handles[in.ConsumeIntegralInRange<size_t>(0, handles.size() - 1)];
            Command(m, w, in, h, static_cast<long>(portHandles.size()));
            break;
        }
        case 8: {  // the spooler's port list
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
            break;
        }
        case 9: {  // a failure for the next operation
            w.bFailureScripted = true;
            switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0:
                qvplat::FailEnumPorts(in.ConsumeIntegralInRange(0, 1),
                                      in.ConsumeIntegralInRange<DWORD>(0, 200));
                w.bEnumMayFail = true;  // until the failure is met, which the harness cannot see
                break;
            case 1:
                qvplat::FailLoadLibrary(true);
                break;
            case 2:
                qvplat::FailGetProcAddress(true);
                break;
            case 3:
                qvplat::FailProfileWrites(true);
                break;
            default:
                qvplat::FailAllocations(in.ConsumeIntegralInRange(0, 3), 1);
                break;
            }
            break;
        }
        case 10: {  // a port handle held open, or closed again
            if (portHandles.size() < 3 && in.ConsumeBool()) {
                std::u16string name = in.ConsumeBool() ? u"KZPORT" : u"kzport";
                HANDLE hPort = nullptr;
                if (m.pMonitor2->pfnOpenPort(m.hMonitor, name.data(), &hPort))
                    portHandles.push_back(hPort);
            } else if (!portHandles.empty()) {
                m.pMonitor2->pfnClosePort(portHandles.back());
                portHandles.pop_back();
            }
            break;
        }
        default: {  // the plain answers again
            qvplat::FailLoadLibrary(false);
            qvplat::FailGetProcAddress(false);
            qvplat::FailProfileWrites(false);
            qvplat::ClearAllocationFailures();
            w.bFailureScripted = false;
            break;
        }
        }
        if (!w.bFailureScripted) {
            qvplat::FailLoadLibrary(false);
            qvplat::FailGetProcAddress(false);
            qvplat::FailProfileWrites(false);
            qvplat::ClearAllocationFailures();
        }
    }
    for (HANDLE h : portHandles) m.pMonitor2->pfnClosePort(h);
    for (HANDLE h : handles) m.pMonitor2->pfnXcvClosePort(h);
    return 0;
}
