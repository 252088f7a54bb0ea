#!/usr/bin/env python3
"""Assembles legal_notices.txt from the Debian packages this build links.

Run by hand when a dependency changes (the output is committed, so builds stay
deterministic):  src/build/notices/assemble.py > src/build/legal_notices.txt
Licence texts come from /usr/share/common-licenses and the packages'
/usr/share/doc/<package>/copyright files.

Each component names the libraries it is linked as (libz, libisal, ...), as
the dynamic loader and the linker know them: tests/build/notices_test.cpp
fails when the program links, or opens at run time, a library that no
component names. The C library and the compiler's runtime are listed too:
the program links them like any other.
"""
import subprocess
import sys

DOC = "/usr/share/doc"
RULE_EQ = "=" * 80
RULE_STAR = "*" * 80
RULE_DASH = "-" * 80

# (licence heading, its texts): each text is (whom it is for, where it comes
# from); a licence whose wording differs from one component to another has a
# text for each, headed with the component's name.
LICENCES = [
    ("Apache-2.0", [(None, ("file", "/usr/share/common-licenses/Apache-2.0"))]),
    ("BSD-2-Clause", [(None, ("stanza", "libarchive-dev", "BSD-2-clause"))]),
    ("BSD-3-Clause", [("RE2", ("stanza", "libre2-dev", "BSD-3-google")),
                      ("ISA-L", ("stanza", "libisal-dev", "BSD-3-clause"))]),
    ("curl", [(None, ("stanza", "libcurl4-openssl-dev", "curl"))]),
    ("GPL-3.0 with GCC Runtime Library Exception 3.1",
     [(None, ("file", "/usr/share/common-licenses/GPL-3")),
      (None, ("section", "libstdc++6", "GCC RUNTIME LIBRARY EXCEPTION", "requirements of the license of GCC."))]),
    ("LGPL-2.1", [(None, ("file", "/usr/share/common-licenses/LGPL-2.1"))]),
    ("MIT", [(None, ("stanza", "nlohmann-json3-dev", "Expat"))]),
    ("MIT with optional exception", [(None, ("stanza", "libfmt-dev", "Expat with embedded exception"))]),
    ("Zlib", [(None, ("stanza", "zlib1g-dev", "Zlib"))]),
]

# (licence, component with the libraries it is linked as, Debian package for
# the version, rights holder)
COMPONENTS = [
    ("Apache-2.0", "OpenSSL (libcrypto, libssl)", "libssl-dev", "Copyright 1995-2020 The OpenSSL Project Authors"),
    ("BSD-2-Clause", "libarchive", "libarchive-dev", "Copyright 2003-2018 Tim Kientzle and contributors"),
    ("BSD-3-Clause", "ISA-L (libisal)", "libisal-dev", "Copyright 2011-2019 Intel Corporation"),
    ("BSD-3-Clause", "RE2 (libre2)", "libre2-dev", "Copyright 2002-2020 Google Inc."),
    ("curl", "libcurl", "libcurl4-openssl-dev", "Copyright 1997-2022 Daniel Stenberg, <daniel@haxx.se>, et al."),
    ("GPL-3.0 with GCC Runtime Library Exception 3.1", "GCC runtime libraries (libstdc++, libgcc_s)",
     "libstdc++6", "Copyright 1986-2019 Free Software Foundation, Inc."),
    ("LGPL-2.1", "GNU C Library (libc, libm)", "libc6",
     "Copyright 1991-2015 Free Software Foundation, Inc."),
    ("MIT", "date (Howard Hinnant)", "libhowardhinnant-date-dev", "Copyright 2015 Howard Hinnant"),
    ("MIT", "JSON for Modern C++ (nlohmann-json)", "nlohmann-json3-dev", "Copyright 2013-2022 Niels Lohmann"),
    ("MIT", "pugixml (libpugixml)", "libpugixml-dev", "Copyright 2006-2022 Arseny Kapoulkine"),
    ("MIT", "yaml-cpp (libyaml-cpp)", "libyaml-cpp-dev", "Copyright 2008 Jesse Beder"),
    ("MIT with optional exception", "fmt (libfmt)", "libfmt-dev", "Copyright 2012-2020 Victor Zverovich"),
    ("Zlib", "zlib (libz)", "zlib1g-dev", "Copyright 1995-2022 Jean-loup Gailly and Mark Adler"),
]


def version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         capture_output=True, text=True, check=True).stdout
    # Debian epoch and packaging revision are not the component's version.
    v = out.split(":", 1)[-1]
    v = v.rsplit("-", 1)[0] if "-" in v else v
    # Repackaging marks are not part of the upstream version either.
    for mark in ("+dfsg", ".dfsg", "+ds1", "+ds"):
        v = v.split(mark, 1)[0]
    return v


def stanza(package, name):
    """The standalone 'License: name' paragraph of a machine-readable copyright file."""
    lines = open(f"{DOC}/{package}/copyright", encoding="utf-8").read().split("\n")
    best = None
    for i, line in enumerate(lines):
        if line.strip() == f"License: {name}":
            body = []
            for l in lines[i + 1:]:
                if not l.startswith(" "):
                    break
                body.append("" if l.strip() == "." else l[1:])
            if body and (best is None or len(body) > len(best)):
                best = body
    # The rights line lives in the component list; a dangling remnant of it goes.
    while best and best[0].strip() in ("All rights reserved.", ""):
        best = best[1:]
    if not best:
        sys.exit(f"no licence text {name!r} in {package}")
    return "\n".join(best).rstrip() + "\n"


def section(package, first, last):
    """The lines of a copyright file from the one that is first to the one that ends with last."""
    lines = open(f"{DOC}/{package}/copyright", encoding="utf-8").read().split("\n")
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == first)
        end = next(i for i in range(start, len(lines)) if lines[i].rstrip().endswith(last))
    except StopIteration:
        sys.exit(f"no section {first!r} in {package}")
    return "\n".join(lines[start:end + 1]).rstrip() + "\n"


def text(source):
    if source[0] == "file":
        return open(source[1], encoding="utf-8").read().rstrip() + "\n"
    if source[0] == "section":
        return section(source[1], source[2], source[3])
    return stanza(source[1], source[2])


def texts(sources):
    return "\n".join((f"For {label}:\n\n" if label else "") + text(src) for label, src in sources)


def main():
    out = []
    w = out.append
    w(RULE_EQ + "\n")
    w("Third-Party Software Notices and Information for CartavoCLI\n")
    w(RULE_EQ + "\n\n")
    w("This product includes software developed by other authors and made available\n"
      "under open-source licences. The licence agreement under which you received\n"
      "this product does not alter any rights or obligations you may have under\n"
      "those licences.\n\n"
      "This file lists those components, grouped by licence, with their notices of\n"
      "rights, followed by the full text of each licence.\n\n")
    w(RULE_STAR + "\n")
    for lic, _ in LICENCES:
        w(f"\nThe following components are covered under the {lic} license:\n\n")
        for l, comp, pkg, holder in COMPONENTS:
            if l == lic:
                w(f"  {comp} {version(pkg)} - {holder}\n")
    w("\n" + RULE_STAR + "\n")
    for lic, sources in LICENCES:
        w("\n" + RULE_DASH + "\n" + lic + "\n" + RULE_DASH + "\n\n")
        w(texts(sources))
    w("\n" + RULE_EQ + "\n")
    w("Written offer for source code\n\n"
      "For components whose licence grants that right, the maker of this product\n"
      "will supply the corresponding source code on physical media, for a fee\n"
      "covering the cost of media and processing, upon a written request sent to\n"
      "the maker's legal department within three years of receiving this product.\n")
    sys.stdout.write("".join(out))


main()
