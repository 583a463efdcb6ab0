#!/usr/bin/env python3
"""Print how often each writer folder includes each other writer folder.

Usage: scripts/include_graph.py [ROOT]   (ROOT: the library folder, default writer)
A row "recording -> api  12" counts the quoted includes in writer/recording that name a file
of writer/api. Arrows that point up the library's rooms are marked "UP".
"""
import collections, os, re, sys

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
lib = sys.argv[1] if len(sys.argv) > 1 else 'writer'
# Highest room first; a folder may include only folders below it.
ROOMS = ['api', 'component', 'recording', 'volume', 'metafiles', 'disc', 'hdrftr', 'xml', 'metalib', 'base']
inc_re = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

def folder_of(path):
    parts = path.split('/')
    if len(parts) > 2 and parts[0] == lib:
        return parts[1]
    return None

counts = collections.Counter()
for d, _, names in os.walk(os.path.join(repo, lib)):
    for n in names:
        if not n.endswith(('.h', '.cpp')) or n.endswith('_test.cpp'):
            continue
        src = os.path.relpath(os.path.join(d, n), repo)
        frm = folder_of(src)
        with open(os.path.join(repo, src), encoding='utf-8', errors='replace') as f:
            for inc in inc_re.findall(f.read()):
                to = folder_of(inc)
                if frm and to and to != frm:
                    counts[(frm, to)] += 1

def rank(folder):
    return ROOMS.index(folder) if folder in ROOMS else len(ROOMS)

up = 0
for (frm, to), n in sorted(counts.items(), key=lambda kv: (rank(kv[0][0]), rank(kv[0][1]))):
    mark = 'UP' if rank(to) <= rank(frm) else ''
    up += bool(mark)
    print(f'{frm:>10} -> {to:<10} {n:4d} {mark}')
print(f'{up} arrows point up')
