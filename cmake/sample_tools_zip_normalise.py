#!/usr/bin/python3
"""Rewrites a zip so that only its files' names, contents and modes are in
it: every entry dated SOURCE_DATE_EPOCH (UTC; a zip's own times are local
times, which would follow the builder's time zone), in the same order, with
no extra fields (the archiver's hold the builder's user and group ids).

  sample_tools_zip_normalise.py ZIP
"""
import os
import sys
import time
import zipfile


def main():
    path = sys.argv[1]
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    with zipfile.ZipFile(path + ".tmp", "w") as target:
        for info, data in entries:
            entry = zipfile.ZipInfo(info.filename, date_time=stamp)
            entry.create_system = 3  # Unix, so that the modes below count
            entry.external_attr = info.external_attr
            if info.is_dir():
                entry.compress_type = zipfile.ZIP_STORED
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
