"""One row of make bench: walking the instances of a class of 1,000,000 objects from Python
and reading each value, against the same walk over the rows of a sqlite3 query in Python.

    python_walk.py [--data=DIR] [--items=1000000]

Both databases are made first (not timed): a Kvo file with a class Item of N Integer-valued
instances, and an SQLite file with a table of N integers. Each walk runs five times; the row
shows the medians, their ratio and whether Kvo is within 3 times SQLite.
"""
import os
import sqlite3
import statistics
import sys
import time

import kvo

TARGET = 3.0
RUNS = 5


def option(name, default):
    for arg in sys.argv[1:]:
        if arg.startswith("--" + name + "="):
            return arg.split("=", 1)[1]
    return default


def make_kvo(path, items):
    if os.path.exists(path):
        os.remove(path)
    with kvo.create(path, 256_000_000) as db:
        item = db.create_class(db.my_data, "Item")
        folder = db.create_folder(db.my_data, "Items")
        for i in range(items):
            db.create_instance(item, folder).value = i
        return item.id


def make_sqlite(path, items):
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE items (value INTEGER)")
    con.executemany("INSERT INTO items VALUES (?)", ((i,) for i in range(items)))
    con.commit()
    con.close()


def walk_kvo(path, item_id):
    with kvo.open(path) as db:
        start = time.perf_counter()
        total = 0
        # The list holds the class's alias and Null prototype too, valued otherwise.
        for o in db.object(item_id).instances():
            value = o.value
            if type(value) is int:
                total += value
        return time.perf_counter() - start, total


def walk_sqlite(path):
    con = sqlite3.connect(path)
    start = time.perf_counter()
    total = 0
    for (value,) in con.execute("SELECT value FROM items"):
        total += value
    seconds = time.perf_counter() - start
    con.close()
    return seconds, total


def main():
    folder = option("data", "bench-data")
    items = int(option("items", "1000000"))
    os.makedirs(folder, exist_ok=True)
    kvo_path = os.path.join(folder, "python-walk.kvo")
    sqlite_path = os.path.join(folder, "python-walk.sqlite")
    print(f"making the {items}-item databases...", file=sys.stderr)
    item_id = make_kvo(kvo_path, items)
    make_sqlite(sqlite_path, items)
    kvo_runs, sqlite_runs = [], []
    for _ in range(RUNS):
        seconds, kvo_total = walk_kvo(kvo_path, item_id)
        kvo_runs.append(seconds)
        seconds, sqlite_total = walk_sqlite(sqlite_path)
        sqlite_runs.append(seconds)
    if kvo_total != sqlite_total:
        print(f"MISMATCH: Kvo's values sum to {kvo_total}, SQLite's to {sqlite_total}")
        return 1
    k, s = statistics.median(kvo_runs), statistics.median(sqlite_runs)
    ratio = k / s
    print(f"\n{'Python walk':<44} {'kvo':>10} {'sqlite3':>10} {'ratio':>7}  {'Target':<8} Met")
    print(f"{'instances of a class of %d, each value' % items:<44} {k:>9.3f}s {s:>9.3f}s "
          f"{ratio:>6.2f}x  {'<= 3x':<8} {'yes' if ratio <= TARGET else 'no'}")
    os.remove(kvo_path)
    os.remove(sqlite_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
