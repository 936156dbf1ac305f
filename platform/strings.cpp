// The Win32 string functions of the native build: lstr*W, the CRT's
// case-insensitive compares, wsprintfW and the UTF-8 code page conversions.
// Wide strings are UTF-16 (WCHAR is char16_t).
#include <cstdarg>
#include <cstring>
#include <string>

#include "control.h"
#include "win32.h"

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif
#ifndef MB_ERR_INVALID_CHARS
#define MB_ERR_INVALID_CHARS 0x00000008
#endif

namespace {

// ---------------------------------------------------------------- case folding
// Case-insensitive compares fold each character to upper case: ASCII, Latin-1,
// Latin Extended-A, basic Greek and Cyrillic. Every compare below uses it.
WCHAR Upper(WCHAR c) {
    unsigned u = c;
    if (u >= 'a' && u <= 'z') return static_cast<WCHAR>(u - 0x20);
    if (u < 0x80) return c;
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<WCHAR>(u - 0x20);
    if (u == 0xFF) return static_cast<WCHAR>(0x178);
    if ((u >= 0x101 && u <= 0x12F && (u & 1)) || (u >= 0x133 && u <= 0x137 && (u & 1)) ||
        (u >= 0x14B && u <= 0x177 && (u & 1)))
        return static_cast<WCHAR>(u - 1);
    if ((u >= 0x13A && u <= 0x148 && !(u & 1)) || (u >= 0x17A && u <= 0x17E && !(u & 1)))
        return static_cast<WCHAR>(u - 1);
    if (u >= 0x3B1 && u <= 0x3C9 && u != 0x3C2) return static_cast<WCHAR>(u - 0x20);
    if (u >= 0x430 && u <= 0x44F) return static_cast<WCHAR>(u - 0x20);
    if (u >= 0x450 && u <= 0x45F) return static_cast<WCHAR>(u - 0x50);
    return c;
}

int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares at most `count` characters; `fold` selects the case-insensitive form.
int Compare(const WCHAR *a, const WCHAR *b, size_t count, bool fold) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR ca = fold ? Upper(a[i]) : a[i];
        WCHAR cb = fold ? Upper(b[i]) : b[i];
        if (ca != cb) return Sign(static_cast<int>(ca) - static_cast<int>(cb));
        if (!ca) return 0;
    }
    return 0;
}

// Code points that the system's string collation gives no weight: the soft
// hyphen, the zero-width spaces and joiners, the word joiner and the
// zero-width no-break space (byte-order mark).
bool IsIgnorable(WCHAR c) {
    return c == 0x00AD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// lstrcmpW and lstrcmpiW are collations, not unit-by-unit compares: they pass
// over the ignorable code points. Otherwise the order is the units' (the
// system's word sort differs in the order of punctuation, which nothing here
// relies on).
int Collate(const WCHAR *a, const WCHAR *b, bool fold) {
    for (;;) {
        while (IsIgnorable(*a)) ++a;
        while (IsIgnorable(*b)) ++b;
        WCHAR ca = fold ? Upper(*a) : *a;
        WCHAR cb = fold ? Upper(*b) : *b;
        if (ca != cb) return Sign(static_cast<int>(ca) - static_cast<int>(cb));
        if (!ca) return 0;
        ++a;
        ++b;
    }
}

constexpr int kNlsCompareError = 0x7fffffff;  // the CRT's _NLSCMPERROR

}  // namespace

// ---------------------------------------------------------------- lstr*W
int lstrlenW(LPCWSTR lpString) {
    if (!lpString) return 0;
    int n = 0;
    while (lpString[n]) ++n;
    return n;
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
    return Collate(lpString1, lpString2, false);
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
    return Collate(lpString1, lpString2, true);
}

int CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                         BOOL bIgnoreCase) {
    if (!lpString1 || !lpString2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t cch1 =
        cchCount1 < 0 ? static_cast<size_t>(lstrlenW(lpString1)) : static_cast<size_t>(cchCount1);
    size_t cch2 =
        cchCount2 < 0 ? static_cast<size_t>(lstrlenW(lpString2)) : static_cast<size_t>(cchCount2);
    for (size_t i = 0; i < cch1 && i < cch2; ++i) {
        WCHAR c1 = bIgnoreCase ? Upper(lpString1[i]) : lpString1[i];
        WCHAR c2 = bIgnoreCase ? Upper(lpString2[i]) : lpString2[i];
        if (c1 != c2) return c1 < c2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (cch1 == cch2) return CSTR_EQUAL;
    return cch1 < cch2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    LPWSTR d = lpString1;
    while ((*d++ = *lpString2++)) {
    }
    return lpString1;
}

LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (!lpString1 || !lpString2) return nullptr;
    if (iMaxLength <= 0) return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

int _wcsnicmp(const WCHAR *string1, const WCHAR *string2, size_t count) {
    if (!count) return 0;
    if (!string1 || !string2) return kNlsCompareError;
    return Compare(string1, string2, count, true);
}

int _wcsicmp(const WCHAR *string1, const WCHAR *string2) {
    if (!string1 || !string2) return kNlsCompareError;
    return Compare(string1, string2, static_cast<size_t>(-1), true);
}

// ---------------------------------------------------------------- UTF-8 and UTF-16
namespace {

// Decodes UTF-8 into code points. Ill-formed input becomes U+FFFD, one for
// each maximal ill-formed part, as Windows does; `bad` reports that it happened.
template <class Emit>
void DecodeUtf8(const unsigned char *s, size_t n, bool &bad, Emit emit) {
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            emit(c);
            ++i;
            continue;
        }
        int need;
        unsigned cp, lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            bad = true;
            emit(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        for (; got < need && j < n; ++got, ++j) {
            unsigned t = s[j];
            if (t < lo || t > hi) break;
            cp = (cp << 6) | (t & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (got == need) {
            emit(cp);
        } else {
            bad = true;
            emit(0xFFFD);
        }
        i = j;
    }
}

template <class Emit>
void EncodeUtf16(unsigned cp, Emit emit) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        emit(static_cast<WCHAR>(0xD800 + (cp >> 10)));
        emit(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
        emit(static_cast<WCHAR>(cp));
    }
}

// Decodes UTF-16 into code points; an unpaired surrogate becomes U+FFFD.
template <class Emit>
void DecodeUtf16(const WCHAR *s, size_t n, bool &bad, Emit emit) {
    for (size_t i = 0; i < n; ++i) {
        unsigned c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            emit(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            bad = true;
            emit(0xFFFD);
        } else {
            emit(c);
        }
    }
}

template <class Emit>
void EncodeUtf8(unsigned cp, Emit emit) {
    if (cp < 0x80) {
        emit(static_cast<char>(cp));
    } else if (cp < 0x800) {
        emit(static_cast<char>(0xC0 | (cp >> 6)));
        emit(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        emit(static_cast<char>(0xE0 | (cp >> 12)));
        emit(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        emit(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        emit(static_cast<char>(0xF0 | (cp >> 18)));
        emit(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        emit(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        emit(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code pages served: the ANSI and OEM pages are taken to be UTF-8.
bool KnownCodePage(UINT CodePage) {
    return CodePage == CP_ACP || CodePage == 1 /* CP_OEMCP */ ||
           CodePage == 3 /* CP_THREAD_ACP */ || CodePage == CP_UTF8;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (!KnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
        cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr) ||
        (lpWideCharStr &&
         static_cast<const void *>(lpWideCharStr) == static_cast<const void *>(lpMultiByteStr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    bool bad = false;
    size_t needed = 0;
    bool full = false;
    DecodeUtf8(reinterpret_cast<const unsigned char *>(lpMultiByteStr), n, bad, [&](unsigned cp) {
        EncodeUtf16(cp, [&](WCHAR w) {
            if (cchWideChar > 0) {
                if (needed < static_cast<size_t>(cchWideChar))
                    lpWideCharStr[needed] = w;
                else
                    full = true;
            }
            ++needed;
        });
    });
    if (bad && (dwFlags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (full) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(needed);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    (void)dwFlags;
    if (!KnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) ||
        (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    size_t n = cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1
                                 : static_cast<size_t>(cchWideChar);
    bool bad = false;
    size_t needed = 0;
    bool full = false;
    DecodeUtf16(lpWideCharStr, n, bad, [&](unsigned cp) {
        char bytes[4];
        size_t len = 0;
        EncodeUtf8(cp, [&](char b) { bytes[len++] = b; });
        if (cbMultiByte > 0) {
            // A character goes in whole or not at all.
            if (needed + len <= static_cast<size_t>(cbMultiByte))
                std::memcpy(lpMultiByteStr + needed, bytes, len);
            else
                full = true;
        }
        needed += len;
    });
    if (full) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(needed);
}

std::u16string qvplat::U16(const std::string &utf8) {
    std::u16string out;
    bool bad = false;
    DecodeUtf8(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(), bad,
               [&](unsigned cp) { EncodeUtf16(cp, [&](WCHAR w) { out.push_back(w); }); });
    return out;
}

std::string qvplat::U8(const std::u16string &utf16) {
    std::string out;
    bool bad = false;
    DecodeUtf16(utf16.data(), utf16.size(), bad,
                [&](unsigned cp) { EncodeUtf8(cp, [&](char b) { out.push_back(b); }); });
    return out;
}

std::string qvplat::U8(const WCHAR *utf16) {
    if (!utf16) return std::string();
    return U8(std::u16string(utf16));
}

// ---------------------------------------------------------------- wsprintfW
namespace {

constexpr int kFormatLimit = 1024;  // characters, terminator included

struct Out {
    LPWSTR buffer;
    int n = 0;
    bool Put(WCHAR c) {
        if (n >= kFormatLimit - 1) return false;
        buffer[n++] = c;
        return true;
    }
};

struct Conversion {
    bool left = false, zero = false, alt = false;
    int width = 0;
    int precision = -1;
};

void PutPadded(Out &out, const Conversion &conv, const WCHAR *prefix, int cchPrefix,
               const WCHAR *body, int cchBody, bool zeroPad) {
    int pad = conv.width - cchPrefix - cchBody;
    if (pad < 0) pad = 0;
    if (!conv.left && !zeroPad)
        for (int i = 0; i < pad; ++i) out.Put(u' ');
    for (int i = 0; i < cchPrefix; ++i) out.Put(prefix[i]);
    if (!conv.left && zeroPad)
        for (int i = 0; i < pad; ++i) out.Put(u'0');
    for (int i = 0; i < cchBody; ++i) out.Put(body[i]);
    if (conv.left)
        for (int i = 0; i < pad; ++i) out.Put(u' ');
}

void PutNumber(Out &out, const Conversion &conv, unsigned long long value, bool negative,
               unsigned base, bool upperDigits, bool hexPrefix) {
    WCHAR digits[32];
    int cch = 0;
    const char *set = upperDigits ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[cch++] = static_cast<WCHAR>(set[value % base]);
        value /= base;
    } while (value);
    while (cch < conv.precision && cch < 30) digits[cch++] = u'0';
    WCHAR body[32];
    for (int i = 0; i < cch; ++i) body[i] = digits[cch - 1 - i];
    WCHAR prefix[2];
    int cchPrefix = 0;
    if (negative) prefix[cchPrefix++] = u'-';
    if (hexPrefix) {
        prefix[cchPrefix++] = u'0';
        prefix[cchPrefix++] = upperDigits ? u'X' : u'x';
    }
    PutPadded(out, conv, prefix, cchPrefix, body, cch, conv.zero && conv.precision < 0);
}

// A plain %d: the sign, then the digits.
void PutDecimal(Out &out, int value) {
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    WCHAR digits[10];
    int cch = 0;
    do {
        digits[cch++] = static_cast<WCHAR>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) out.Put(u'-');
    while (cch > 0) out.Put(digits[--cch]);
}

}  // namespace

// The user32 formatter: %[-][#][0][width][.precision][size]type with the types
// d i u x X c s S p and %%, and the size prefixes h, l, ll, I64 (l is 32 bits,
// as a Windows long). %s takes a WCHAR string, %S and %hs a narrow UTF-8 one;
// NULL prints "(null)". An unknown type prints itself. The output stops at
// 1023 characters plus the terminator; the result is the count without it.
int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    if (!lpOut) return 0;
    Out out{lpOut};
    if (!lpFmt) {
        lpOut[0] = 0;
        return 0;
    }
    va_list ap;
    va_start(ap, lpFmt);
    for (const WCHAR *p = lpFmt; *p; ++p) {
        if (*p != u'%') {
            // Literal text up to the next conversion, as far as it fits.
            const WCHAR *q = p + 1;
            // Only characters made of the bits of '%' (0x25) can be '%' or
            // the terminator: the rest are passed over with one test each.
            for (;; ++q) {
                if ((*q & ~0x25) != 0) continue;
                if (*q == 0 || *q == u'%') break;
            }
            int cch = static_cast<int>(q - p);
            if (cch > kFormatLimit - 1 - out.n) cch = kFormatLimit - 1 - out.n;
            std::memcpy(out.buffer + out.n, p, cch * sizeof(WCHAR));
            out.n += cch;
            p = q - 1;
            continue;
        }
        ++p;
        if (!*p) break;
        if (*p == u'%') {
            out.Put(u'%');
            continue;
        }
        // The plain conversions of the traces, %d and %s without flags, width
        // or size, are written straight away; they print what the general
        // path below prints for them.
        if (*p == u'd' || *p == u'i') {
            PutDecimal(out, va_arg(ap, int));
            continue;
        }
        if (*p == u's') {
            const WCHAR *s = va_arg(ap, const WCHAR *);
            if (!s) s = u"(null)";
            for (int cch = 0; s[cch] && cch < kFormatLimit; ++cch) out.Put(s[cch]);
            continue;
        }
        Conversion conv;
        for (;; ++p) {
            if (*p == u'-')
                conv.left = true;
            else if (*p == u'0')
                conv.zero = true;
            else if (*p == u'#')
                conv.alt = true;
            else
                break;
        }
        while (*p >= u'0' && *p <= u'9') {
            if (conv.width < 10000) conv.width = conv.width * 10 + (*p - u'0');
            ++p;
        }
        if (*p == u'.') {
            ++p;
            conv.precision = 0;
            while (*p >= u'0' && *p <= u'9') {
                if (conv.precision < 10000) conv.precision = conv.precision * 10 + (*p - u'0');
                ++p;
            }
        }
        enum { kNone, kShort, kLong, kLongLong } size = kNone;
        if (*p == u'h') {
            size = kShort;
            ++p;
        } else if (*p == u'l') {
            size = kLong;
            ++p;
            if (*p == u'l') {
                size = kLongLong;
                ++p;
            }
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = kLongLong;
            p += 3;
        } else if (*p == u'w') {
            size = kLong;
            ++p;
        }
        WCHAR type = *p;
        if (!type) break;
        switch (type) {
        case u'd':
        case u'i': {
            long long v;
            if (size == kLongLong)
                v = va_arg(ap, long long);
            else if (size == kShort)
                v = static_cast<short>(va_arg(ap, int));
            else
                v = va_arg(ap, int);
            bool negative = v < 0;
            unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(v)
                                                    : static_cast<unsigned long long>(v);
            PutNumber(out, conv, magnitude, negative, 10, false, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v;
            if (size == kLongLong)
                v = va_arg(ap, unsigned long long);
            else if (size == kShort)
                v = static_cast<unsigned short>(va_arg(ap, unsigned int));
            else
                v = va_arg(ap, unsigned int);
            if (type == u'u')
                PutNumber(out, conv, v, false, 10, false, false);
            else
                PutNumber(out, conv, v, false, 16, type == u'X', conv.alt && v != 0);
            break;
        }
        case u'p': {
            Conversion pointer = conv;
            pointer.precision = static_cast<int>(2 * sizeof(void *));
            PutNumber(out, pointer, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), false, 16,
                      true, false);
            break;
        }
        case u'c':
        case u'C': {
            WCHAR c;
            bool narrow = (type == u'c' && size == kShort) || (type == u'C' && size != kLong);
            if (narrow)
                c = static_cast<WCHAR>(static_cast<unsigned char>(va_arg(ap, int)));
            else
                c = static_cast<WCHAR>(va_arg(ap, int));
            PutPadded(out, conv, nullptr, 0, &c, 1, conv.zero);
            break;
        }
        case u's':
        case u'S': {
            bool narrow = (type == u's' && size == kShort) || (type == u'S' && size != kLong);
            std::u16string converted;
            const WCHAR *s;
            if (narrow) {
                const char *a = va_arg(ap, const char *);
                converted = a ? qvplat::U16(a) : u"(null)";
                s = converted.c_str();
            } else {
                s = va_arg(ap, const WCHAR *);
                if (!s) s = u"(null)";
            }
            int cch = 0;
            while (s[cch] && (conv.precision < 0 || cch < conv.precision) && cch < kFormatLimit)
                ++cch;
            PutPadded(out, conv, nullptr, 0, s, cch, conv.zero);
            break;
        }
        default:
            out.Put(type);
            break;
        }
    }
    va_end(ap);
    lpOut[out.n] = 0;
    return out.n;
}
