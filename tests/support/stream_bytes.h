// Putting driver streams together from their pieces in the tests.
#pragma once

#include <initializer_list>

#include "streamfmt.h"

// The pieces one after another.
inline qvstream::Bytes Cat(std::initializer_list<qvstream::Bytes> parts) {
    qvstream::Bytes out;
    for (const qvstream::Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void Append(qvstream::Bytes &out, const qvstream::Bytes &more) {
    out.insert(out.end(), more.begin(), more.end());
}
