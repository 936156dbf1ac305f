// The Win32 string functions of the native build: lstr*W, the CRT's
// case-insensitive compares, wsprintfW and the UTF-8 code page conversions.
// Wide strings are UTF-16 (WCHAR is char16_t).
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "control.h"
#include "internal.h"
#include "win32.h"

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif
#ifndef MB_ERR_INVALID_CHARS
#define MB_ERR_INVALID_CHARS 0x00000008
#endif

// ---------------------------------------------------------------- case folding
WCHAR qvplat::detail::UpperCase(WCHAR c) {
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

std::u16string qvplat::detail::UpperCase(std::u16string s) {
    for (auto &c : s) c = UpperCase(c);
    return s;
}

bool qvplat::detail::EqualNoCase(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCase(a[i]) != UpperCase(b[i])) return false;
    return true;
}

namespace {

using qvplat::detail::UpperCase;

int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares at most `count` characters; `fold` selects the case-insensitive form.
int Compare(const WCHAR *a, const WCHAR *b, size_t count, bool fold) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR ca = fold ? UpperCase(a[i]) : a[i];
        WCHAR cb = fold ? UpperCase(b[i]) : b[i];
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
        WCHAR ca = fold ? UpperCase(*a) : *a;
        WCHAR cb = fold ? UpperCase(*b) : *b;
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
    size_t length1 =
        cchCount1 < 0 ? static_cast<size_t>(lstrlenW(lpString1)) : static_cast<size_t>(cchCount1);
    size_t length2 =
        cchCount2 < 0 ? static_cast<size_t>(lstrlenW(lpString2)) : static_cast<size_t>(cchCount2);
    for (size_t i = 0; i < length1 && i < length2; ++i) {
        WCHAR c1 = bIgnoreCase ? UpperCase(lpString1[i]) : lpString1[i];
        WCHAR c2 = bIgnoreCase ? UpperCase(lpString2[i]) : lpString2[i];
        if (c1 != c2) return c1 < c2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (length1 == length2) return CSTR_EQUAL;
    return length1 < length2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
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

// The code pages served: the ANSI and OEM pages are taken to be UTF-8,
// except that WideCharToMultiByte makes them the ANSI code page that tests
// set (Latin-1 unless they set another), as a profile in that page holds it.
bool KnownCodePage(UINT CodePage) {
    return CodePage == CP_ACP || CodePage == 1 /* CP_OEMCP */ ||
           CodePage == 3 /* CP_THREAD_ACP */ || CodePage == CP_UTF8;
}

struct AnsiPage {
    std::mutex lock;
    qvplat::AnsiCodePage page = qvplat::AnsiCodePage::Latin1;
};
qvplat::detail::ResetHook resetAnsiPage([] {
    qvplat::detail::Locked<AnsiPage>()->page = qvplat::AnsiCodePage::Latin1;
});

}  // namespace

void qvplat::SetAnsiCodePage(AnsiCodePage page) { qvplat::detail::Locked<AnsiPage>()->page = page; }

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
    const bool bLatin1 = CodePage != CP_UTF8 &&
                         qvplat::detail::Locked<AnsiPage>()->page == qvplat::AnsiCodePage::Latin1;
    size_t n = cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1
                                 : static_cast<size_t>(cchWideChar);
    bool bad = false;
    size_t needed = 0;
    bool full = false;
    DecodeUtf16(lpWideCharStr, n, bad, [&](unsigned cp) {
        char bytes[4];
        size_t len = 0;
        if (!bLatin1) {
            EncodeUtf8(cp, [&](char b) { bytes[len++] = b; });
        } else if (cp <= 0xFF) {
            bytes[len++] = static_cast<char>(cp);
        } else {
            // Not in the page: its default character (or '?').
            bytes[len++] = lpDefaultChar ? *lpDefaultChar : '?';
            if (lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
        }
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

// The caller's buffer, filled up to kFormatLimit - 1 characters.
struct Out {
    LPWSTR buffer;
    int n = 0;

    void Append(const WCHAR *text, int length) {
        if (length > kFormatLimit - 1 - n) length = kFormatLimit - 1 - n;
        std::memcpy(buffer + n, text, length * sizeof(WCHAR));
        n += length;
    }
    void Repeat(WCHAR c, int count) {
        for (; count > 0 && n < kFormatLimit - 1; --count) buffer[n++] = c;
    }
};

// The arguments, passed on by reference from one conversion to the next.
struct Args {
    va_list ap;
};

// One conversion: %[-][#][0][width][.precision][size]type.
struct Conversion {
    bool left = false, zero = false, alt = false;
    int width = 0;
    int precision = -1;  // none
    enum Size { kNone, kShort, kLong, kLongLong } size = kNone;
    WCHAR type = 0;
};

int Decimal(const WCHAR *&p) {
    int value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (value < 10000) value = value * 10 + (*p - u'0');
    return value;
}

// Reads the conversion after a '%'; returns the address of its type, which
// is 0 when the format ends first.
const WCHAR *ParseConversion(const WCHAR *p, Conversion *conv) {
    for (;; ++p) {
        if (*p == u'-')
            conv->left = true;
        else if (*p == u'0')
            conv->zero = true;
        else if (*p == u'#')
            conv->alt = true;
        else
            break;
    }
    conv->width = Decimal(p);
    if (*p == u'.') conv->precision = Decimal(++p);
    if (*p == u'h') {
        conv->size = Conversion::kShort;
        ++p;
    } else if (*p == u'l') {
        conv->size = *++p == u'l' ? Conversion::kLongLong : Conversion::kLong;
        if (conv->size == Conversion::kLongLong) ++p;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        conv->size = Conversion::kLongLong;
        p += 3;
    } else if (*p == u'w') {
        conv->size = Conversion::kLong;
        ++p;
    }
    conv->type = *p;
    return p;
}

// What a conversion prints before its padding: a prefix (the sign, "0x")
// and a body, which may live in the field itself.
struct Field {
    WCHAR prefix[2];
    int prefixLength = 0;
    const WCHAR *body = nullptr;
    int bodyLength = 0;
    bool zeroPad = false;  // pads with zeros between prefix and body
    WCHAR digits[32];      // the body of a number or a character
};

// d i u x X p. The sizes: h is 16 bits, none and l are 32 (as a Windows
// long), ll and I64 are 64.
void IntegerField(const Conversion &conv, Args &args, Field *field) {
    bool signedType = conv.type == u'd' || conv.type == u'i';
    bool negative = false;
    unsigned long long value;
    if (conv.type == u'p') {
        value = reinterpret_cast<uintptr_t>(va_arg(args.ap, void *));
    } else if (conv.size == Conversion::kLongLong) {
        value = va_arg(args.ap, unsigned long long);
        negative = signedType && static_cast<long long>(value) < 0;
    } else {
        unsigned int bits = va_arg(args.ap, unsigned int);
        if (conv.size == Conversion::kShort) bits &= 0xFFFF;
        long long signedValue =
            conv.size == Conversion::kShort ? static_cast<short>(bits) : static_cast<int>(bits);
        negative = signedType && signedValue < 0;
        value = signedType ? static_cast<unsigned long long>(signedValue) : bits;
    }
    if (negative) value = 0ull - value;

    unsigned base = conv.type == u'x' || conv.type == u'X' || conv.type == u'p' ? 16 : 10;
    const char *set = conv.type == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    int precision = conv.type == u'p' ? static_cast<int>(2 * sizeof(void *)) : conv.precision;
    bool hexPrefix = conv.alt && (conv.type == u'x' || conv.type == u'X') && value != 0;
    WCHAR *end = field->digits + 32, *start = end;
    do {
        *--start = static_cast<WCHAR>(set[value % base]);
        value /= base;
    } while (value);
    while (end - start < precision && end - start < 30) *--start = u'0';
    field->body = start;
    field->bodyLength = static_cast<int>(end - start);

    if (negative) field->prefix[field->prefixLength++] = u'-';
    if (hexPrefix) {
        field->prefix[field->prefixLength++] = u'0';
        field->prefix[field->prefixLength++] = conv.type == u'X' ? u'X' : u'x';
    }
    field->zeroPad = conv.zero && precision < 0;
}

// A narrow UTF-8 string as WCHARs, cut to the most the output can hold, in
// storage of the thread's that lasts until its next narrow conversion.
const WCHAR *NarrowText(const char *a) {
    thread_local WCHAR text[kFormatLimit];
    int length = 0;
    bool bad = false;
    DecodeUtf8(reinterpret_cast<const unsigned char *>(a), std::strlen(a), bad, [&](unsigned cp) {
        EncodeUtf16(cp, [&](WCHAR w) {
            if (length < kFormatLimit - 1) text[length++] = w;
        });
    });
    text[length] = 0;
    return text;
}

// c C s S: lower case takes a WCHAR, upper case (and the size h) a narrow
// one, UTF-8 for strings; the size l (or w) always a WCHAR. A NULL string
// prints "(null)".
void TextField(const Conversion &conv, Args &args, Field *field) {
    bool narrow = (conv.type == u'c' || conv.type == u's') ? conv.size == Conversion::kShort
                                                           : conv.size != Conversion::kLong;
    field->zeroPad = conv.zero;
    if (conv.type == u'c' || conv.type == u'C') {
        WCHAR c = static_cast<WCHAR>(va_arg(args.ap, int));
        field->digits[0] = narrow ? static_cast<unsigned char>(c) : c;
        field->body = field->digits;
        field->bodyLength = 1;
        return;
    }
    const WCHAR *text;
    if (narrow) {
        const char *a = va_arg(args.ap, const char *);
        text = a ? NarrowText(a) : u"(null)";
    } else {
        text = va_arg(args.ap, const WCHAR *);
        if (!text) text = u"(null)";
    }
    int length = 0;
    while (text[length] && (conv.precision < 0 || length < conv.precision) && length < kFormatLimit)
        ++length;
    field->body = text;
    field->bodyLength = length;
}

// The field of a conversion; false for "%%" and unknown types, which print
// the type itself.
bool MakeField(const Conversion &conv, Args &args, Field *field) {
    switch (conv.type) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'p':
        IntegerField(conv, args, field);
        return true;
    case u'c':
    case u'C':
    case u's':
    case u'S':
        TextField(conv, args, field);
        return true;
    default:
        return false;
    }
}

// The field in its width: blanks before it (or after it, for '-'), or zeros
// between its prefix and its body.
void PutField(Out &out, const Conversion &conv, const Field &field) {
    int pad = conv.width - field.prefixLength - field.bodyLength;
    if (pad > 0 && !conv.left && !field.zeroPad) out.Repeat(u' ', pad);
    if (field.prefixLength) out.Append(field.prefix, field.prefixLength);
    if (pad > 0 && !conv.left && field.zeroPad) out.Repeat(u'0', pad);
    out.Append(field.body, field.bodyLength);
    if (pad > 0 && conv.left) out.Repeat(u' ', pad);
}

// The conversion after a '%' at p; returns where the format goes on, or
// nullptr when it ends inside the conversion.
const WCHAR *Convert(Out &out, const WCHAR *p, Args &args) {
    Conversion conv;
    p = ParseConversion(p, &conv);
    if (!conv.type) return nullptr;
    Field field;
    if (MakeField(conv, args, &field))
        PutField(out, conv, field);
    else
        out.Append(&conv.type, 1);
    return p + 1;
}

// Copies the literal text at p, up to the next '%' or the terminator, and
// returns where it ends.
const WCHAR *CopyLiteral(Out &out, const WCHAR *p) {
    const WCHAR *end = p;
    while (*end && *end != u'%') ++end;
    out.Append(p, static_cast<int>(end - p));
    return end;
}

// Literal text and conversions in turn, until the format ends.
void Format(Out &out, const WCHAR *p, Args &args) {
    for (;;) {
        p = CopyLiteral(out, p);
        if (!*p) return;
        p = Convert(out, p + 1, args);
        if (!p) return;
    }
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
    if (lpFmt) {
        Args args;
        va_start(args.ap, lpFmt);
        Format(out, lpFmt, args);
        va_end(args.ap);
    }
    lpOut[out.n] = 0;
    return out.n;
}
