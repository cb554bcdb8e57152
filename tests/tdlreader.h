#pragma once

#include "testsupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zubtest {

// A reader of TDL's FILES.IDX and TITLES.IDX written apart from the indexer, in Python: it checks
// the counts, numbers, offsets, lengths and MD5 digests of both files and prints one line
// "DOSNAME;title" per entry, in index order.
inline const char* const tdlIndexReader = R"PY(
import hashlib, struct, sys
folder = sys.argv[1]
files = open(folder + '/FILES.IDX', 'rb').read()
titles = open(folder + '/TITLES.IDX', 'rb').read()
(n,) = struct.unpack_from('<H', files, 0)
assert len(files) == 2 + 14 * n
(m,) = struct.unpack_from('<H', titles, 0)
assert m == n
offsets = struct.unpack_from('<%dI' % n, titles, 2)
position = 2 + 4 * n
for i in range(n):
    number, raw = struct.unpack_from('<H12s', files, 2 + 14 * i)
    assert number == i
    assert offsets[i] == position
    tnumber, digest, length = struct.unpack_from('<H16sB', titles, position)
    assert tnumber == i
    text = titles[position + 19:position + 19 + length]
    assert hashlib.md5(text).digest() == digest
    position += 19 + length
    print(raw.rstrip(b'\0').decode('ascii') + ';' + text.decode('ascii'))
assert position == len(titles)
)PY";

struct TdlIndexRead {
    int status = -1;
    std::vector<std::string> entries; // "DOSNAME;title"
    std::vector<std::string> errors;
};

// Runs the reader over the folder that holds FILES.IDX and TITLES.IDX.
inline TdlIndexRead readTdlIndex(const std::filesystem::path& folder) {
    Child python({"/usr/bin/python3", "-c", tdlIndexReader, folder.string()});
    TdlIndexRead read;
    read.errors = python.readLines([&read](const std::string& line) { read.entries.push_back(line); });
    read.status = python.wait();
    return read;
}

} // namespace zubtest
