// Fuzz target: port enumeration. The input sets up a port list of 0 to 3
// records and then asks for it at any levels with any buffer sizes, now and
// then with the string table or an allocation failing. After each call the
// buffer is checked against the layout the spooler relies on: entries from
// the buffer's start, one per record in list order, every string inside the
// buffer, below the entries and terminated there, the strings packed from
// the buffer's end down so that entries and strings fill exactly the
// reported size, and not one byte written when the call fails for a short
// buffer or a wrong level.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "fuzz_world.h"

namespace {

constexpr uint8_t kFill = 0x5A;
constexpr DWORD kUnset = 0xCDCDCDCD;

std::u16string Text(UINT id, bool bFail) {
    WCHAR buffer[521];
    if (bFail || LoadStringW(nullptr, id, buffer, 521) <= 0) return u"";
    return buffer;
}

// The string a field points at, which must lie whole in [lo, hi) of the buffer.
bool StringIn(const uint8_t *pBuf, size_t lo, size_t hi, const WCHAR *p, std::u16string *s) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(p);
    if (b < pBuf + lo || b >= pBuf + hi) return false;
    s->clear();
    for (const uint8_t *q = b; q + 1 < pBuf + hi; q += 2) {
        char16_t c;
        std::memcpy(&c, q, 2);
        if (c == 0) return true;
        s->push_back(c);
    }
    return false;
}

void Call(qvfuzz::Monitor &m, FuzzedDataProvider &in, size_t cPorts) {
    DWORD level;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        level = in.ConsumeIntegral<DWORD>();
        break;
    case 1:
        level = in.ConsumeIntegralInRange<DWORD>(0, 4);
        break;
    default:
        level = in.ConsumeIntegralInRange<DWORD>(1, 2);
        break;
    }
    const bool bFailText = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool bFailAlloc = in.ConsumeIntegralInRange(0, 7) == 0;
    const long failSkip = in.ConsumeIntegralInRange(0, 3);
    const bool bNullBuffer = in.ConsumeIntegralInRange(0, 15) == 0;

    const size_t cbEntry = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    const std::u16string monitorName = Text(507, bFailText);
    const std::u16string description = Text(500, bFailText);
    const size_t cbStrings =
        level == 1 ? 14 : 14 + (monitorName.size() + 1 + description.size() + 1) * 2;
    const size_t cbNeeded = (level == 1 || level == 2) ? cPorts * (cbEntry + cbStrings) : 0;

    // Sizes around the needed one are the interesting ones.
    DWORD cbBuf;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        cbBuf = in.ConsumeIntegralInRange<DWORD>(0, 1024);
        break;
    case 1:
        cbBuf = static_cast<DWORD>(cbNeeded);
        break;
    default: {
        long delta = in.ConsumeIntegralInRange<long>(-24, 24);
        cbBuf = static_cast<DWORD>(std::max<long>(0, static_cast<long>(cbNeeded) + delta));
        break;
    }
    }
    // An exact-size, aligned block; the sanitizer sees any byte past it.
    std::vector<uint8_t> buffer(bNullBuffer ? 0 : cbBuf, kFill);
    uint8_t *pBuf = bNullBuffer ? nullptr : (buffer.empty() ? nullptr : buffer.data());
    DWORD needed = kUnset, returned = kUnset;

    if (bFailText) qvplat::Fail(qvplat::Call::LoadString, 0, -1);
    if (bFailAlloc) qvplat::Fail(qvplat::Call::Allocation, failSkip, 1);
    SetLastError(0);
    BOOL bOk =
        m.pMonitor2->pfnEnumPorts(m.hMonitor, nullptr, level, pBuf, cbBuf, &needed, &returned);
    DWORD dwError = GetLastError();
    qvplat::ClearFailures();

    const DWORD cbSeen = pBuf ? cbBuf : 0;
    qvfuzz::Check(needed == cbNeeded, "the reported size is not what the records need");
    if (cbNeeded > cbSeen) {
        qvfuzz::Check(!bOk && dwError == ERROR_INSUFFICIENT_BUFFER,
                      "a short buffer did not give 122");
        qvfuzz::Check(returned == kUnset, "a short buffer stored an entry count");
        for (uint8_t b : buffer) qvfuzz::Check(b == kFill, "a short buffer was written");
        return;
    }
    if (level != 1 && level != 2) {
        if (cPorts == 0) {
            qvfuzz::Check(bOk && returned == 0, "an empty list at any level is no failure");
        } else {
            qvfuzz::Check(!bOk && dwError == ERROR_INVALID_LEVEL && returned == 0,
                          "a wrong level did not give 124 and no entries");
        }
        for (uint8_t b : buffer) qvfuzz::Check(b == kFill, "a wrong level wrote to the buffer");
        return;
    }
    if (!bOk) {
        // Only memory may run short; the entries before it stay and count.
        qvfuzz::Check(bFailAlloc && dwError == ERROR_NOT_ENOUGH_MEMORY,
                      "enumeration failed for no reason");
        qvfuzz::Check(returned < cPorts, "a failed enumeration counts every record");
    } else {
        qvfuzz::Check(returned == cPorts, "not one entry per record");
    }

    // Entries from the start; their strings in the bytes from the end down,
    // record after record, exactly filling the reported size when all came.
    size_t stringsLow = cbSeen;
    for (DWORD i = 0; i < returned; ++i) {
        const uint8_t *pEntry = pBuf + i * cbEntry;
        const size_t entriesEnd = cPorts * cbEntry;
        const WCHAR *fields[3];
        size_t cFields = level == 1 ? 1 : 3;
        if (level == 1) {
            fields[0] = reinterpret_cast<const PORT_INFO_1W *>(pEntry)->pName;
        } else {
            const auto *p2 = reinterpret_cast<const PORT_INFO_2W *>(pEntry);
            fields[0] = p2->pPortName;
            fields[1] = p2->pMonitorName;
            fields[2] = p2->pDescription;
            qvfuzz::Check(p2->fPortType == PORT_TYPE_WRITE && p2->Reserved == 0,
                          "PORT_INFO_2 without its type or with a reserved value");
        }
        const std::u16string expected[3] = {u"KZPORT", monitorName, description};
        for (size_t f = 0; f < cFields; ++f) {
            std::u16string s;
            qvfuzz::Check(StringIn(pBuf, entriesEnd, cbSeen, fields[f], &s),
                          "a string outside the buffer's string area or without its terminator");
            qvfuzz::Check(s == expected[f], "a string with the wrong text");
            size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t *>(fields[f]) - pBuf);
            qvfuzz::Check(at + (s.size() + 1) * 2 == stringsLow,
                          "strings not packed down from the end");
            stringsLow = at;
        }
    }
    if (bOk) {
        qvfuzz::Check(cbSeen - stringsLow + returned * cbEntry == cbNeeded,
                      "entries and strings do not fill the reported size");
    }
    for (size_t i = returned * cbEntry; i < stringsLow; ++i)
        qvfuzz::Check(buffer[i] == kFill, "bytes between the entries and the strings were written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    qvfuzz::Monitor m;
    // 0 to 3 records: the start's one, taken away or joined by more.
    size_t cPorts = in.ConsumeIntegralInRange<size_t>(0, 3);
    EnterMonitorLock();
    if (cPorts == 0) RemovePortEntryByName(m.pIniLocalMon, u"KZPORT");
    for (size_t i = 1; i < cPorts; ++i) LcmCreatePortEntry(m.pIniLocalMon, u"KZPORT");
    LeaveMonitorLock();
    qvfuzz::Check(qvfuzz::PortCount(m.pIniLocalMon) == cPorts, "the port list was not set up");

    for (int call = 0; call < 32 && in.remaining_bytes() > 0; ++call) Call(m, in, cPorts);
    return 0;
}
