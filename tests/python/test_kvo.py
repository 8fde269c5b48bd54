"""The Python module kvo: Python's habits over the library (values, iteration, errors, the
with block), on small databases made in each test."""
import datetime
import os
import subprocess
import time

import pytest

import kvo


@pytest.fixture
def db(tmp_path):
    with kvo.create(str(tmp_path / "test.kvo")) as database:
        yield database


def instances_folder(cls):
    return cls.parent.find_child("Instances")


def make_cars(db):
    """Color with Red and Blue; Car with Beetle (Red) and Mini (Blue)."""
    color = db.create_class(db.my_data, "Color")
    red = db.create_instance(color, instances_folder(color))
    red.text = "Red"
    blue = db.create_instance(color, instances_folder(color))
    blue.text = "Blue"
    car = db.create_class(db.my_data, "Car")
    cars = {}
    for name, paint in (("Beetle", red), ("Mini", blue)):
        cars[name] = db.create_instance(car, instances_folder(car))
        cars[name].text = name
        db.create_property(cars[name], color, paint)
    return color, car, red, blue, cars


def test_the_with_block_closes_the_database_and_handles_go_invalid(tmp_path):
    path = str(tmp_path / "closed.kvo")
    with kvo.create(path) as db:
        folder = db.create_folder(db.my_data, "Parts")
        assert folder.valid and db.is_open
    assert not db.is_open
    assert not folder.valid and folder.value is None and folder.text == ""
    with kvo.open(path) as again:
        assert [c.text for c in again.my_data.children() if c.text == "Parts"] == ["Parts"]


def test_a_read_only_open_reads_and_refuses_changes(tmp_path):
    path = str(tmp_path / "read_only.kvo")
    with kvo.create(path) as db:
        db.create_folder(db.my_data, "Parts")
    before = open(path, "rb").read()
    with kvo.open(path, readonly=True) as db:
        assert db.snapshot is None
        parts = next(c for c in db.my_data.children() if c.text == "Parts")
        with pytest.raises(kvo.ReadOnlyError, match="read-only"):
            parts.text = "Other"
    assert open(path, "rb").read() == before
    assert not os.path.exists(path + "-journal")


def test_a_read_only_open_reads_beside_kvo_tool_run(tmp_path):
    tool = os.environ.get("KVO_TOOL")
    if not tool:
        pytest.skip("KVO_TOOL does not name kvo-tool")
    path = str(tmp_path / "held.kvo")
    with kvo.create(path) as db:
        db.create_folder(db.my_data, "Parts")
    held = subprocess.Popen([tool, "run", path], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The journal appears, stamped (its header of 32 bytes), once run holds the file.
        journal = path + "-journal"
        deadline = time.monotonic() + 60
        while not (os.path.exists(journal) and os.path.getsize(journal) >= 32):
            assert held.poll() is None and time.monotonic() < deadline
            time.sleep(0.01)
        with pytest.raises(kvo.FileLockedError):
            kvo.open(path)
        with kvo.open(path, readonly=True) as db:
            assert [c.text for c in db.my_data.children() if c.text == "Parts"] == ["Parts"]
            assert isinstance(db.snapshot.commit, int)
            assert db.snapshot.time.tzinfo is not None
            with pytest.raises(kvo.ReadOnlyError):
                db.create_folder(db.my_data, "More")
    finally:
        out, err = held.communicate(b"", timeout=60)
    assert held.returncode == 0, err


@pytest.mark.parametrize(
    "value, data_type",
    [
        (None, kvo.DataType.Null),
        (True, kvo.DataType.Boolean1),
        (False, kvo.DataType.Boolean0),
        (-42, kvo.DataType.Integer),
        (2.125, kvo.DataType.DecimalPrecise),
        ("Grün", kvo.DataType.Text),
        (datetime.datetime(2001, 3, 7, 13, 5, 9), kvo.DataType.DateTime),
    ],
)
def test_values_keep_their_python_type(db, value, data_type):
    thing = db.create_folder(db.my_data, "thing")
    thing.value = value
    assert thing.value == value and type(thing.value) is type(value)
    assert thing.data_type == data_type


def test_a_typed_text_takes_the_type_it_reads_as(db):
    thing = db.create_folder(db.my_data, "thing")
    thing.text = "12"
    assert thing.value == 12
    thing.text = "3/7/2001"
    assert thing.value == datetime.datetime(2001, 3, 7)


def test_walking_children_instances_and_properties(db):
    color, car, red, blue, cars = make_cars(db)
    assert [o.text for o in car.instances() if o.obj_type == kvo.ObjType.Entity] == [
        "Unknown", "Beetle", "Mini"]
    beetle = cars["Beetle"]
    assert beetle.cls == car and beetle.parent == instances_folder(car)
    assert [p.label for p in beetle.properties()] == [".Color=Red"]
    assert beetle.property_value(color) == "Red"
    assert beetle.property(car) is None
    assert db.object(beetle.id) == beetle and db.object(99999) is None
    assert db.root.parent is None and db.class_named("Car") == car
    assert db.class_named("Beetle") is None
    assert [o.text for o in car.instances(entities_only=True)] == ["Beetle", "Mini"]
    assert len(car.instances()) == 4 and len(car.instances(entities_only=True)) == 2
    iterator = iter(car.children())
    assert iter(iterator) is iterator


def test_failures_raise_kvo_error_with_the_engines_message(db, tmp_path):
    color, car, red, blue, cars = make_cars(db)
    with pytest.raises(kvo.Error, match="still used by") as refused:
        db.remove(red)
    assert refused.value.code == 1002 and red.valid
    with pytest.raises(kvo.Error, match="Can't edit system object"):
        db.root.value = "x"
    with pytest.raises(kvo.Error, match="Invalid Query."):
        db.run_query(red)
    with pytest.raises(kvo.FileMissingError, match="Can't open") as missing:
        kvo.open(tmp_path / "missing.kvo")
    assert missing.value.code == 1010 and isinstance(missing.value, FileNotFoundError)
    with pytest.raises(kvo.FileLockedError, match="in use by another program"):
        kvo.open(db.path)
    (tmp_path / "notes.txt").write_text("no database" * 100)
    with pytest.raises(kvo.NotADatabaseError, match="not a Kvo database"):
        kvo.open(tmp_path / "notes.txt")
    with pytest.raises(kvo.Error, match="exists already"):
        kvo.create(db.path)
    with pytest.raises(TypeError):
        red.value = [1, 2]
    db.remove(cars["Mini"])
    assert not cars["Mini"].valid


def test_query_rollup_and_exports(db, tmp_path):
    color, car, red, blue, cars = make_cars(db)
    weight = db.create_class(db.my_data, "Weight")
    ten = db.create_instance(weight, instances_folder(weight))
    ten.value = 10
    wheel = db.create_instance(car, db.my_data)
    db.create_property(wheel, weight, ten)
    db.create_incref(cars["Beetle"], wheel, 4)
    stats = db.rollup(cars["Beetle"], weight)
    assert (stats.sum, stats.count, stats.minimum, stats.maximum) == (40, 4, 10, 10)
    with pytest.raises(kvo.Error, match="ring"):
        db.create_incref(wheel, cars["Beetle"])

    query = db.create_instance(db.object(70), db.queries)
    assert db.run_query(query) == []  # a fresh query searches Children: nothing
    xml = db.export_xml(cars["Beetle"], str(tmp_path))
    json_file = db.export_json(cars["Beetle"], str(tmp_path))
    assert os.path.getsize(xml) > 0 and os.path.getsize(json_file) > 0
    edge = f"o{cars['Beetle'].id} -> o{wheel.id} [label=\"4\"]"
    assert edge in db.assembly_dot(cars["Beetle"])
    assert "<B>Car</B><BR/>3 instances" in db.class_model_dot()
    in_my_data = db.class_model_dot(db.my_data)
    assert in_my_data.startswith('digraph "MyData"')
    assert in_my_data.split("\n")[1:] == db.class_model_dot().split("\n")[1:]


def test_import_csv_makes_instances_or_raises_naming_the_problems(db, tmp_path):
    color, car, red, blue, cars = make_cars(db)
    db.create_property(car, color, red)
    good = tmp_path / "cars.csv"
    good.write_text("Car;Color\r\nPolo;blue\r\nUp;Green\r\n", encoding="utf-8")
    with pytest.raises(kvo.BadValueError, match="line 3, column Color: no Color is named"):
        db.import_csv(good, car)
    assert len(instances_folder(car).children()) == 4  # alias, prototype, Beetle and Mini
    assert db.import_csv(path=str(good), cls=car, create_values=True) == 2
    polo, up = list(instances_folder(car).children())[4:]
    assert (polo.text, polo.property_value(color)) == ("Polo", "Blue")
    assert (up.text, up.property_value(color)) == ("Up", "Green")
    assert db.import_csv(good, car, separator=";", label_column=1, parent=db.my_data) == 2
    with pytest.raises(FileNotFoundError):
        db.import_csv(tmp_path / "none.csv", car)
    with pytest.raises(ValueError, match="separator"):
        db.import_csv(good, car, separator="|")


def test_handles_find_their_objects_again_after_optimize_and_resize(db):
    color, car, red, blue, cars = make_cars(db)
    for _ in range(50):
        db.remove(db.create_folder(db.my_data, "gone"))
    db.optimize()
    assert cars["Beetle"].text == "Beetle" and cars["Beetle"].property_value(color) == "Red"
    db.resize(2048000)
    assert [o.text for o in car.instances() if o.obj_type == kvo.ObjType.Entity][1:] == [
        "Beetle", "Mini"]


def test_help_texts_name_every_argument():
    assert "with block" in kvo.__doc__
    assert "handle" in kvo.Object.__doc__
    assert "stored query" in kvo.Database.run_query.__doc__
    for cls in (kvo.Object, kvo.Database):
        for name, member in vars(cls).items():
            if name.startswith("_") or not callable(member):
                continue
            doc = member.__doc__ or ""
            assert "arg0" not in doc and len(doc.splitlines()) > 1, f"{cls.__name__}.{name}"


def test_keywords_paths_and_reprs(tmp_path):
    with kvo.create(path=tmp_path / "cars.kvo") as db:
        assert repr(db) == f"<kvo.Database '{tmp_path / 'cars.kvo'}'>"
        car = db.create_class(place=db.my_data, name="Car")
        mine = db.create_instance(cls=car, parent=instances_folder(car), quantity=2)
        mine.set_text(text="MyCar")
        assert repr(mine) == f"<kvo.Object {mine.id} 'MyCar' Car>"
        assert db.export_xml(object=mine, folder=tmp_path).endswith(".xml")
    assert repr(db).endswith("(closed)>") and repr(mine) == f"<kvo.Object {mine.id} (gone)>"


BAD_VALUES = [
    ("value", float("nan"), kvo.BadValueError, "NaN"),
    ("value", float("inf"), kvo.BadValueError, "finite"),
    ("value", "a\0b", kvo.BadValueError, "NUL"),
    ("value", datetime.datetime(99, 12, 31), kvo.BadValueError, "years 100 to 9999"),
    ("value", datetime.datetime(2001, 3, 7, 13, 5, 9, 500), kvo.BadValueError, "to the second"),
    ("value", "x" * 256, kvo.BadValueError, "255"),
    ("value", "\U0001F600" * 128, kvo.BadValueError, "UTF-16 code units: 256"),
    ("value", 2**31, OverflowError, "32-bit"),
    ("value", -(2**31) - 1, OverflowError, "32-bit"),
    ("value", [1, 2], TypeError, "list"),
    ("text", "12345678901", kvo.BadValueError, "32-bit range"),
    ("text", "29.02.2024", kvo.BadValueError, "stored as 29.02"),
    ("text", "1.2.3", kvo.BadValueError, "stored as 1.2"),
    ("text", "y" * 256, kvo.BadValueError, "255"),
    ("quantity", -3, kvo.BadValueError, "from 0"),
    ("quantity", 2**31, OverflowError, "32-bit"),
    ("quantity", 1.5, TypeError, "float"),
]


@pytest.mark.parametrize("attribute, value, exception, reason", BAD_VALUES)
def test_a_refused_value_raises_and_leaves_the_object_unchanged(db, attribute, value, exception,
                                                                reason):
    thing = db.create_folder(db.my_data, "thing")
    thing.quantity = 2
    with pytest.raises(exception, match=reason):
        setattr(thing, attribute, value)
    assert (thing.value, thing.data_type, thing.quantity) == ("thing", kvo.DataType.Text, 2)


def test_lossy_texts_and_aware_datetimes(db):
    thing = db.create_folder(db.my_data, "thing")
    thing.set_text("1.2.3", lossy=True)
    assert thing.value == pytest.approx(1.2) and thing.text == "1.20"
    thing.text = "0042"
    assert thing.value == 42
    aware = datetime.datetime(2001, 3, 7, 12, 0, tzinfo=datetime.timezone.utc)
    thing.value = aware
    assert thing.value == aware.astimezone().replace(tzinfo=None)


def test_the_commands_checks_apply(db):
    color, car, red, blue, cars = make_cars(db)
    steel = db.create_instance(db.create_class(db.my_data, "Material"), db.my_data)
    with pytest.raises(kvo.BadValueError, match="is no value of"):
        cars["Beetle"].set_property_value(color, steel)
    with pytest.raises(kvo.Error, match="already"):
        db.create_property(cars["Beetle"], color, blue)
    assert cars["Beetle"].property_value(color) == "Red"
    with pytest.raises(kvo.BadValueError, match="from 0"):
        db.create_ref(db.my_data, red, quantity=-1)


def test_with_commits_at_the_end_and_rolls_back_on_an_exception(tmp_path):
    path = tmp_path / "block.kvo"
    with kvo.create(path) as db:
        kept = db.create_folder(db.my_data, "kept").id
    with pytest.raises(ZeroDivisionError):
        with kvo.open(path) as db:
            db.create_folder(db.my_data, "dropped")
            db.object(kept).text = "changed"
            1 / 0
    assert not db.is_open
    with kvo.open(path) as db:
        assert [c.text for c in db.my_data.children()][-1] == "kept"
        made = db.create_folder(db.my_data, "made")
        db.object(kept).text = "changed"
        db.rollback()
        assert not made and db.object(kept).text == "kept"
        db.create_folder(db.my_data, "committed")
        db.commit()
        db.create_folder(db.my_data, "after the commit")
        db.rollback()
        assert [c.text for c in db.my_data.children()][-2:] == ["kept", "committed"]


def test_removing_during_a_walk_skips_nothing(db):
    folder = db.create_folder(db.my_data, "six")
    made = [db.create_folder(folder, f"f{i}") for i in range(6)]
    seen = []
    for child in folder.children():
        seen.append(child.text)
        if child.text in ("f1", "f2"):
            db.remove(child)  # the current one
        elif child.text == "f3":
            db.remove(made[4])  # the next one
    assert seen == ["f0", "f1", "f2", "f3", "f5"]
    assert len(folder.children()) == 3
    walk = iter(folder.children())
    next(walk)
    db.remove(made[0])
    db.remove(made[3])
    with pytest.raises(kvo.Error, match="lost its place"):
        next(walk)


def test_handles_are_values_in_sets_across_remove_close_and_reopen(tmp_path):
    path = tmp_path / "handles.kvo"
    with kvo.create(path) as db:
        a, b = db.create_folder(db.my_data, "a"), db.create_folder(db.my_data, "b")
        handles = {a, b}
        assert a != None and a != "a" and a == db.object(a.id)  # noqa: E711
        db.remove(b)
        assert not b and b in handles and len(handles) == 2
    assert not a and a in handles
    with kvo.open(path) as again:
        reopened = again.object(a.id)
        assert reopened and reopened in handles and reopened == a
        with pytest.raises(kvo.Error, match="earlier opening") as refused:
            again.remove(a)
        assert refused.value.code == 1006
