# The instructions that one body of code executes itself, from a callgrind
# output file: the exclusive costs of its functions, and the inclusive costs
# of their calls into the C library (libc); calls into anything else (the
# native stand-in of Win32, the program around it) are left out.
#
#   awk -v file=/portmonitor/ -f own_instructions.awk callgrind.out   by source file
#   awk -v object=libtiff -f own_instructions.awk callgrind.out       by shared object
#
# Prints "<own> <of them in libc>".
function named(line, table,    s, key) {
    # "(id) name" defines id, "(id)" refers to it, a bare name has no id.
    s = substr(line, index(line, "=") + 1)
    if (s ~ /^\([0-9]+\)/) {
        key = substr(s, 1, index(s, ")"))
        s = substr(s, length(key) + 1)
        sub(/^ /, "", s)
        if (s != "") table[key] = s
        return table[key]
    }
    return s
}
function mine() {
    return (file != "" && fnFile ~ file) || (object != "" && curOb ~ object)
}
/^ob=/ { curOb = named($0, objects); callOb = curOb; next }
/^fl=/ { curFl = named($0, files); next }
/^(fi|fe)=/ { named($0, files); next }
# "(below main)", the start of the program, is filed under whatever object
# came last; it is nobody's own code.
/^fn=/ { fname = named($0, functions); fnFile = curFl; own = fname != "(below main)" && mine(); callOb = curOb; next }
/^cob=/ { callOb = named($0, objects); next }
/^(cfi|cfl)=/ { named($0, files); next }
/^cfn=/ { named($0, functions); next }
/^calls=/ { inCall = 1; next }
/^[0-9+*-]/ {
    if (inCall) {
        if (own && callOb ~ /(^|\/)libc[.-]/) libc += $2
        inCall = 0
        callOb = curOb
    } else if (own) {
        self += $2
    }
}
END { printf "%d %d\n", self + libc, libc }
