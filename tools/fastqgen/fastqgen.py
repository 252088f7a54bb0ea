#!/usr/bin/env python3
"""Makes test data for the upload commands: gzip-compressed FASTQ files named
by the SampleName_S1_L001_R1_001.fastq.gz convention, and sequencing-run
folders with their run information and run parameters files.

Everything is invented: instrument names, flowcells and reads come from a
seeded random generator, so the same arguments give the same bytes.

  fastqgen.py fastq --out DIR [--samples A,B] [--lanes 2] [--reads 1000]
                    [--length 150] [--single] [--older-ids] [--members 1]
                    [--target-mib 0] [--level 6]
  fastqgen.py run --out DIR [--small-files 20] [--small-bytes 2048]
                  [--large-files 0] [--large-mib 1] [--no-xml] [--bad-xml]
"""
import argparse
import gzip
import os
import random
import zlib

INSTRUMENTS = ["NV7001", "NV3300", "QX12"]
BASES = bytes.maketrans(bytes(range(256)), (b"ACGT" * 64))
QUALS = bytes.maketrans(bytes(range(256)), (b"FFFF:,F#" * 32))


def read_id(rng, newer, instrument, run, flowcell, lane, tile, x, y, read, index):
    if newer:
        # instrument:run:flowcell:lane:tile:x:y read:filtered:control:index
        return "@%s:%d:%s:%d:%d:%d:%d %d:N:0:%s" % (instrument, run, flowcell, lane, tile, x, y, read, index)
    # the older form: instrument:lane:tile:x:y#index/read
    return "@%s:%d:%d:%d:%d#0/%d" % (instrument, lane, tile, x, y, read)


def records(rng, count, length, read, lane, newer, seed_ids):
    """Yields (text) chunks of count records; seed_ids fixes the identifiers
    shared by mates."""
    ids = random.Random(seed_ids)
    instrument = INSTRUMENTS[seed_ids % len(INSTRUMENTS)]
    flowcell = "FC%05dNVX" % (seed_ids % 100000)
    index = "".join(ids.choice("ACGT") for _ in range(8))
    out = []
    for i in range(count):
        tile = 1101 + (i // 100000)
        x, y = ids.randrange(1000, 30000), ids.randrange(1000, 30000)
        seq = rng.randbytes(length).translate(BASES)
        qual = rng.randbytes(length).translate(QUALS)
        out.append(read_id(rng, newer, instrument, 7, flowcell, lane, tile, x, y, read, index).encode())
        out.append(b"\n" + seq + b"\n+\n" + qual + b"\n")
        if len(out) >= 20000:
            yield b"".join(out)
            out = []
    if out:
        yield b"".join(out)


def write_fastq(path, chunks, members, level):
    data_chunks = list(chunks) if members > 1 else chunks
    with open(path, "wb") as fh:
        if members <= 1:
            comp = zlib.compressobj(level, zlib.DEFLATED, 31)
            for c in data_chunks:
                fh.write(comp.compress(c))
            fh.write(comp.flush())
            return
        per = max(1, len(data_chunks) // members)
        for m in range(members):
            part = data_chunks[m * per:(m + 1) * per] if m < members - 1 else data_chunks[m * per:]
            fh.write(gzip.compress(b"".join(part), level))


def cmd_fastq(a):
    os.makedirs(a.out, exist_ok=True)
    reads = a.reads
    if a.target_mib:
        # About 0.33 compressed bytes per raw byte for random bases.
        raw = a.target_mib * 1024 * 1024 * 3
        reads = int(raw / (2 * a.length + 60))
    for s_num, sample in enumerate(a.samples.split(","), start=1):
        for lane in range(1, a.lanes + 1):
            for read in ([1] if a.single else [1, 2]):
                name = "%s_S%d_L%03d_R%d_001.fastq.gz" % (sample, s_num, lane, read)
                seed = s_num * 1000 + lane
                rng = random.Random(seed * 10 + read)
                write_fastq(os.path.join(a.out, name),
                            records(rng, reads, a.length, read, lane, not a.older_ids, seed),
                            a.members, a.level)
                print(os.path.join(a.out, name))


RUN_INFO = """<?xml version="1.0"?>
<RunInfo Version="5">
  <Run Id="{run_id}" Number="{number}">
    <Flowcell>{flowcell}</Flowcell>
    <Instrument>{instrument}</Instrument>
    <Date>2026-12-01</Date>
  </Run>
</RunInfo>
"""

RUN_PARAMETERS = """<?xml version="1.0"?>
<RunParameters>
  <InstrumentName>{instrument}</InstrumentName>
  <ExperimentName>{experiment}</ExperimentName>
  <Chemistry>Norvane Kit 3</Chemistry>
</RunParameters>
"""


def cmd_run(a):
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    instrument = "NV7001"
    flowcell = "FC%05dNVX" % rng.randrange(100000)
    run_id = "261201_%s_0042_%s" % (instrument, flowcell)
    if not a.no_xml:
        info = RUN_INFO.format(run_id=run_id, number=42, flowcell=flowcell, instrument=instrument)
        if a.bad_xml:
            info = info.replace("</RunInfo>", "")
        with open(os.path.join(a.out, "RunInfo.xml"), "w") as fh:
            fh.write(info)
        with open(os.path.join(a.out, "RunParameters.xml"), "w") as fh:
            fh.write(RUN_PARAMETERS.format(instrument=instrument, experiment="demo-run"))
    with open(os.path.join(a.out, "SampleSheet.csv"), "w") as fh:
        fh.write("[Data]\nSample_ID,Index\nLiverA,ACGTACGT\n")
    for i in range(a.small_files):
        lane, tile = 1 + i % 4, 1101 + (i // 4) % 50
        d = os.path.join(a.out, "Data", "Signals", "Lane%d" % lane, "Cycle%d" % (1 + i // 200))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "t_%d_%d_%d.sig" % (lane, tile, i)), "wb") as fh:
            fh.write(rng.randbytes(a.small_bytes))
    for i in range(a.large_files):
        d = os.path.join(a.out, "Data", "Signals")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "L%03d.filter.bin" % (i + 1)), "wb") as fh:
            for _ in range(a.large_mib):
                fh.write(rng.randbytes(1024 * 1024))
    print(a.out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    f = sub.add_parser("fastq")
    f.add_argument("--out", required=True)
    f.add_argument("--samples", default="LiverA")
    f.add_argument("--lanes", type=int, default=1)
    f.add_argument("--reads", type=int, default=1000)
    f.add_argument("--length", type=int, default=150)
    f.add_argument("--single", action="store_true")
    f.add_argument("--older-ids", action="store_true")
    f.add_argument("--members", type=int, default=1)
    f.add_argument("--target-mib", type=int, default=0)
    f.add_argument("--level", type=int, default=6)
    r = sub.add_parser("run")
    r.add_argument("--out", required=True)
    r.add_argument("--small-files", type=int, default=20)
    r.add_argument("--small-bytes", type=int, default=2048)
    r.add_argument("--large-files", type=int, default=0)
    r.add_argument("--large-mib", type=int, default=1)
    r.add_argument("--no-xml", action="store_true")
    r.add_argument("--bad-xml", action="store_true")
    r.add_argument("--seed", type=int, default=7)
    a = p.parse_args()
    cmd_fastq(a) if a.cmd == "fastq" else cmd_run(a)


if __name__ == "__main__":
    main()
