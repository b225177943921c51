#!/usr/bin/env python3
"""Makes the inputs of one benchmark link: C and C++ sources written from a fixed seed,
compiled with clang -c into objects, part of them put into an archive, plus a small _start
of the program's own, and the link line every linker gets.

The program is a web of functions: every function mixes its argument with tables of its
object, reads string literals (some shared by many objects, so merging has work to do),
and calls functions of other objects a few levels deep. The C++ objects use templates and
inline functions (comdat groups), a class with virtual functions per object, and throw
and catch an exception now and then (.eh_frame and the unwinder). main walks a table of
every object's entry point and prints a checksum, so programs linked by different linkers
can be compared.

    bench/gen.py SIZE OUTDIR [--no-debug] [--jobs N]

SIZE is one of the names in SIZES. A finished OUTDIR (its stamp matches) is kept as is.
OUTDIR/link.args then holds the link inputs and options (one a line), the same for every
linker; the caller adds -o OUTPUT.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import subprocess
import sys

# objects, functions per object; each size is about ten times the previous one.
SIZES = {
    "tiny": (6, 12),
    "small": (30, 150),
    "medium": (300, 150),
    "large": (3000, 150),
}
CXX_SHARE = 3  # one object in CXX_SHARE is C++
ARCHIVE_SHARE = 3  # one object in ARCHIVE_SHARE goes into the archive
DEPTH = 2  # levels of cross-object calls below each entry point
TABLE = 64
SHARED_LITERALS = 48

LIBDIR = "/lib/x86_64-linux-gnu"
USRLIBDIR = "/usr/lib/x86_64-linux-gnu"
LINK_TAIL = [
    USRLIBDIR + "/libstdc++.so.6",
    LIBDIR + "/libgcc_s.so.1",
    LIBDIR + "/libc.so.6",
    USRLIBDIR + "/libc_nonshared.a",
]
LINK_OPTIONS = [
    "-pie",
    "--eh-frame-hdr",
    "--gc-sections",
    "--hash-style=gnu",
    "--dynamic-linker",
    "/lib64/ld-linux-x86-64.so.2",
    "-rpath-link",
    LIBDIR,
]
CFLAGS = ["-c", "-O0", "-fPIE", "-ffunction-sections", "-fdata-sections",
          "-Wa,-mrelax-relocations=no", "-w"]

START = r"""
  .text
  .globl _start
  .type _start,@function
_start:
  xorl %ebp, %ebp
  movq (%rsp), %rdi
  leaq 8(%rsp), %rsi
  andq $-16, %rsp
  call main@PLT
  movl %eax, %edi
  call exit@PLT
  hlt
  .size _start, .-_start
  .section .note.GNU-stack,"",@progbits
"""

HEADER_HH = r"""
// Shared by every C++ object: templates and inline functions land in comdat groups.
#pragma once
typedef unsigned u32;
namespace bench {
struct error {
  u32 code;
};
template <u32 K> [[gnu::noinline]] u32 mix(u32 x) {
  for (u32 i = 0; i < (K % 3) + 1; i++) {
    x ^= x >> ((K % 13) + 1);
    x *= 0x9e3779b1u + 2 * K;
  }
  return x;
}
template <u32 K> [[gnu::noinline]] u32 checked(u32 x) {
  if (x % 67 == K)
    throw error{x};
  return mix<K>(x) + K;
}
template <class T, u32 N> struct ring {
  T v[N] = {};
  u32 at = 0;
  [[gnu::noinline]] void push(T x) { v[at++ % N] = x; }
  [[gnu::noinline]] T sum() const {
    T s = 0;
    for (u32 i = 0; i < N; i++)
      s += v[i] * (i + 1);
    return s;
  }
};
[[gnu::noinline]] inline const char *label(u32 k) {
  static const char *const names[] = {"alpha", "beta", "gamma", "delta",
                                      "epsilon", "zeta", "eta", "theta"};
  return names[k % 8];
}
[[gnu::noinline]] inline u32 &calls() {
  static u32 count = 0;
  return count;
}
struct shape {
  virtual u32 area(u32 x) const = 0;
  virtual u32 edges() const { return 3; }
};
} // namespace bench
"""


def shared_literal(k):
    return "shared literal number %d of the benchmark" % k


def c_name(i, j):
    return "f_%d_%d" % (i, j)


def cxx_name(i, j):
    # A namespace per object: long mangled names, as C++ programs have.
    return "obj%d::worker%d" % (i, j)


def mangled_decl(i, j):
    return "namespace obj%d { u32 worker%d(u32 x, int d); }" % (i, j)


class Program:
    def __init__(self, size):
        self.objects, self.funcs = SIZES[size]
        self.rng = random.Random("kn-bench-" + size)

    def is_cxx(self, i):
        return i % CXX_SHARE == CXX_SHARE - 1

    def callee(self, i):
        a = self.rng.randrange(self.objects)
        b = self.rng.randrange(self.funcs)
        return a, b

    def c_source(self, i):
        r = self.rng
        out = ["typedef unsigned u32;"]
        calls = [[self.callee(i) for _ in range(2)] for _ in range(self.funcs)]
        refs = [r.randrange(self.objects) for _ in range(4)]
        externs = sorted({c for fc in calls for c in fc if c[0] != i and not self.is_cxx(c[0])})
        for a, b in externs:
            out.append("u32 %s(u32 x, int d);" % c_name(a, b))
        for j in range(self.funcs):
            out.append("u32 %s(u32 x, int d);" % c_name(i, j))
        for a in sorted(set(refs)):
            if a != i:
                out.append("extern u32 tab_%d[%d];" % (a, TABLE))
        out.append("u32 tab_%d[%d] = {%s};" % (i, TABLE, ", ".join(
            str(r.randrange(1 << 31)) for _ in range(TABLE))))
        out.append("u32 *const refs_%d[] = {%s};" % (i, ", ".join(
            "&tab_%d[%d]" % (a, r.randrange(TABLE)) for a in refs)))
        out.append("static const char *const names_%d[] = {%s};" % (i, ", ".join(
            '"object %d name %d"' % (i, j) for j in range(8))))
        for j in range(self.funcs):
            lit = shared_literal(r.randrange(SHARED_LITERALS))
            body = [
                "u32 %s(u32 x, int d) {" % c_name(i, j),
                "  u32 h = x * %du + %du;" % (r.randrange(1, 1 << 30) | 1, r.randrange(1 << 30)),
                "  h ^= h >> %d;" % r.randrange(5, 17),
                "  h += tab_%d[h %% %d] + *refs_%d[h %% 4];" % (i, TABLE, i),
                '  h += (u32)"%s"[h %% %d];' % (lit, len(lit)),
                "  h += (u32)names_%d[h %% 8][h %% 5];" % i,
                "  if (d > 0) {",
            ]
            for a, b in calls[j]:
                if self.is_cxx(a):
                    a = i  # C calls only C: stay in this object
                body.append("    h += %s(h ^ %du, d - 1);" % (c_name(a, b), r.randrange(1 << 20)))
            body += ["  }", "  return h;", "}"]
            out += body
        out.append("u32 entry_%d(u32 x) {" % i)
        out.append("  u32 s = 0;")
        out.append("  for (int j = 0; j < %d; j++)" % min(self.funcs, 8))
        out.append("    s += x + j;")
        for j in range(0, self.funcs, max(1, self.funcs // 8)):
            out.append("  s ^= %s(s + %d, %d);" % (c_name(i, j), j, DEPTH))
        out.append("  return s;")
        out.append("}")
        return "\n".join(out) + "\n"

    def cxx_source(self, i):
        r = self.rng
        out = ['#include "bench.hh"']
        calls = [[self.callee(i) for _ in range(2)] for _ in range(self.funcs)]
        decls = set()
        for fc in calls:
            for a, b in fc:
                if a == i:
                    continue
                if self.is_cxx(a):
                    decls.add(mangled_decl(a, b))
                else:
                    decls.add('extern "C" u32 %s(u32 x, int d);' % c_name(a, b))
        out += sorted(decls)
        out.append('extern "C" u32 tab_%d[%d];' % (i, TABLE))
        out.append("u32 tab_%d[%d] = {%s};" % (i, TABLE, ", ".join(
            str(r.randrange(1 << 31)) for _ in range(TABLE))))
        out.append("namespace obj%d {" % i)
        for j in range(self.funcs):
            out.append("u32 worker%d(u32 x, int d);" % j)
        out.append("struct local_shape : bench::shape {")
        out.append("  u32 k;")
        out.append("  explicit local_shape(u32 k) : k(k) {}")
        out.append("  u32 area(u32 x) const override;")
        out.append("};")
        out.append("u32 local_shape::area(u32 x) const { return bench::mix<%d>(x + k); }"
                   % r.randrange(64))
        for j in range(self.funcs):
            lit = shared_literal(r.randrange(SHARED_LITERALS))
            body = [
                "u32 worker%d(u32 x, int d) {" % j,
                "  u32 h = bench::mix<%d>(x);" % r.randrange(64),
                "  try {",
                "    h += bench::checked<%d>(h);" % r.randrange(64),
                "  } catch (const bench::error &e) {",
                "    h ^= e.code + bench::calls()++;",
                "  }",
                "  bench::ring<u32, %d> ring;" % r.randrange(2, 10),
                "  ring.push(h);",
                "  ring.push(h >> 3);",
                '  h += ring.sum() + (u32)"%s"[h %% %d];' % (lit, len(lit)),
                "  h += (u32)bench::label(h)[0] + tab_%d[h %% %d];" % (i, TABLE),
                "  if (d > 0) {",
            ]
            for a, b in calls[j]:
                name = cxx_name(a, b) if self.is_cxx(a) else c_name(a, b)
                body.append("    h += %s(h ^ %du, d - 1);" % (name, r.randrange(1 << 20)))
            body += ["  }", "  return h;", "}"]
            out += body
        out.append("} // namespace obj%d" % i)
        if i == CXX_SHARE - 1:
            out.append('extern "C" u32 bench_caught(void) { return bench::calls(); }')
        out.append('extern "C" u32 entry_%d(u32 x) {' % i)
        out.append("  obj%d::local_shape s(%d);" % (i, r.randrange(1000)))
        out.append("  const bench::shape &sh = s;")
        out.append("  u32 t = sh.area(x) + sh.edges();")
        for j in range(0, self.funcs, max(1, self.funcs // 8)):
            out.append("  t ^= obj%d::worker%d(t + %d, %d);" % (i, j, j, DEPTH))
        out.append("  return t;")
        out.append("}")
        return "\n".join(out) + "\n"

    def main_source(self):
        out = ["typedef unsigned u32;", "int printf(const char *, ...);",
               "u32 bench_caught(void);"]
        for i in range(self.objects):
            out.append("u32 entry_%d(u32 x);" % i)
        out.append("static u32 (*const entries[])(u32) = {%s};" % ", ".join(
            "entry_%d" % i for i in range(self.objects)))
        out.append("int main(void) {")
        out.append("  u32 sum = 0;")
        out.append("  for (u32 round = 0; round < 4; round++)")
        out.append("    for (unsigned i = 0; i < %d; i++)" % self.objects)
        out.append("      sum = sum * 31 + entries[i](sum + i + round);")
        out.append('  printf("kn-bench: %d objects, %d functions, checksum %%08x, %%u exceptions'
                   ' caught\\n", sum, bench_caught());' % (self.objects, self.objects * self.funcs))
        out.append("  return 0;")
        out.append("}")
        return "\n".join(out) + "\n"


def compile_one(job):
    src, obj, cxx, flags = job
    cmd = ["clang++" if cxx else "clang"] + flags + (["-std=c++17"] if cxx else []) + [
        src, "-o", obj]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        return "%s: %s" % (" ".join(cmd), p.stderr[:2000])
    return None


def generate(size, outdir, debug, jobs):
    outdir = os.path.abspath(outdir)
    # The generator itself is part of the stamp: a changed generator makes the inputs anew.
    with open(__file__, "rb") as f:
        me = hashlib.sha256(f.read()).hexdigest()
    stamp_text = json.dumps({"size": size, "debug": debug, "generator": me})
    stamp = os.path.join(outdir, "stamp")
    if os.path.exists(stamp) and open(stamp).read() == stamp_text:
        return
    os.makedirs(os.path.join(outdir, "src"), exist_ok=True)
    os.makedirs(os.path.join(outdir, "obj"), exist_ok=True)
    if os.path.exists(stamp):
        os.unlink(stamp)
    prog = Program(size)
    src = os.path.join(outdir, "src")
    obj = os.path.join(outdir, "obj")
    with open(os.path.join(src, "bench.hh"), "w") as f:
        f.write(HEADER_HH)
    with open(os.path.join(src, "start.s"), "w") as f:
        f.write(START)
    flags = CFLAGS + (["-g"] if debug else [])
    work = [(os.path.join(src, "start.s"), os.path.join(obj, "start.o"), False,
             ["-c", "-Wa,-mrelax-relocations=no"])]
    with open(os.path.join(src, "main.c"), "w") as f:
        f.write(prog.main_source())
    work.append((os.path.join(src, "main.c"), os.path.join(obj, "main.o"), False, flags))
    members, loose = [], []
    for i in range(prog.objects):
        cxx = prog.is_cxx(i)
        name = "o%d.%s" % (i, "cc" if cxx else "c")
        with open(os.path.join(src, name), "w") as f:
            f.write(prog.cxx_source(i) if cxx else prog.c_source(i))
        o = os.path.join(obj, "o%d.o" % i)
        (members if i % ARCHIVE_SHARE == 1 else loose).append(o)
        work.append((os.path.join(src, name), o, cxx, flags))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for err in pool.map(compile_one, work):
            if err:
                sys.exit("gen: cannot compile: " + err)
    archive = os.path.join(outdir, "libbench.a")
    if os.path.exists(archive):
        os.unlink(archive)
    subprocess.run(["llvm-ar", "rcs", archive] + members, check=True)
    args = [os.path.join(obj, "start.o"), os.path.join(obj, "main.o")] + loose + [archive]
    with open(os.path.join(outdir, "link.args"), "w") as f:
        f.write("\n".join(LINK_OPTIONS + args + LINK_TAIL) + "\n")
    with open(stamp, "w") as f:
        f.write(stamp_text)


def main():
    ap = argparse.ArgumentParser(description="Makes the inputs of one benchmark link.")
    ap.add_argument("size", choices=sorted(SIZES))
    ap.add_argument("outdir")
    ap.add_argument("--no-debug", action="store_true", help="compile without -g")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    a = ap.parse_args()
    generate(a.size, a.outdir, not a.no_debug, a.jobs)


if __name__ == "__main__":
    main()
