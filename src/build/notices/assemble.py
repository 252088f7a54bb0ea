#!/usr/bin/env python3
"""Assembles legal_notices.txt from the Debian packages this build links.

Run by hand when a dependency changes (the output is committed, so builds stay
deterministic):  src/build/notices/assemble.py > src/build/legal_notices.txt
Licence texts come from /usr/share/common-licenses and the packages'
/usr/share/doc/<package>/copyright files.
"""
import subprocess
import sys

DOC = "/usr/share/doc"
RULE_EQ = "=" * 80
RULE_STAR = "*" * 80
RULE_DASH = "-" * 80

# (licence heading, where its text comes from)
LICENCES = [
    ("Apache-2.0", ("file", "/usr/share/common-licenses/Apache-2.0")),
    ("BSD-2-Clause", ("stanza", "libarchive-dev", "BSD-2-clause")),
    ("BSD-3-Clause", ("stanza", "libre2-dev", "BSD-3-google")),
    ("curl", ("stanza", "libcurl4-openssl-dev", "curl")),
    ("MIT", ("stanza", "nlohmann-json3-dev", "Expat")),
    ("MIT with optional exception", ("stanza", "libfmt-dev", "Expat with embedded exception")),
    ("Zlib", ("stanza", "zlib1g-dev", "Zlib")),
]

# (licence, component, Debian package for the version, rights holder)
COMPONENTS = [
    ("Apache-2.0", "Abseil (absl)", "libabsl-dev", "Copyright 2017 The Abseil Authors"),
    ("Apache-2.0", "OpenSSL (libcrypto, libssl)", "libssl-dev", "Copyright 1995-2020 The OpenSSL Project Authors"),
    ("BSD-2-Clause", "libarchive", "libarchive-dev", "Copyright 2003-2018 Tim Kientzle and contributors"),
    ("BSD-3-Clause", "RE2", "libre2-dev", "Copyright 2002-2020 Google Inc."),
    ("curl", "libcurl", "libcurl4-openssl-dev", "Copyright 1997-2022 Daniel Stenberg, <daniel@haxx.se>, et al."),
    ("MIT", "date (Howard Hinnant)", "libhowardhinnant-date-dev", "Copyright 2015 Howard Hinnant"),
    ("MIT", "JSON for Modern C++ (nlohmann-json)", "nlohmann-json3-dev", "Copyright 2013-2022 Niels Lohmann"),
    ("MIT", "pugixml", "libpugixml-dev", "Copyright 2006-2022 Arseny Kapoulkine"),
    ("MIT", "yaml-cpp", "libyaml-cpp-dev", "Copyright 2008 Jesse Beder"),
    ("MIT with optional exception", "fmt", "libfmt-dev", "Copyright 2012-2020 Victor Zverovich"),
    ("Zlib", "zlib", "zlib1g-dev", "Copyright 1995-2022 Jean-loup Gailly and Mark Adler"),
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


def text(source):
    if source[0] == "file":
        return open(source[1], encoding="utf-8").read().rstrip() + "\n"
    return stanza(source[1], source[2])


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
    for lic, src in LICENCES:
        w("\n" + RULE_DASH + "\n" + lic + "\n" + RULE_DASH + "\n\n")
        w(text(src))
    w("\n" + RULE_EQ + "\n")
    w("Written offer for source code\n\n"
      "For components whose licence grants that right, the maker of this product\n"
      "will supply the corresponding source code on physical media, for a fee\n"
      "covering the cost of media and processing, upon a written request sent to\n"
      "the maker's legal department within three years of receiving this product.\n")
    sys.stdout.write("".join(out))


main()
