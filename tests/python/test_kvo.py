"""The Python module kvo: Python's habits over the library (values, iteration, errors, the
with block), on small databases made in each test."""
import datetime
import os

import pytest

import kvo


@pytest.fixture
def db(tmp_path):
    with kvo.create(str(tmp_path / "test.kvo")) as database:
        yield database


def instances_folder(cls):
    return next(c for c in cls.parent.children() if c.text == "Instances")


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
        parts = next(c for c in db.my_data.children() if c.text == "Parts")
        with pytest.raises(kvo.Error, match="read-only"):
            parts.text = "Other"
    assert open(path, "rb").read() == before
    assert not os.path.exists(path + "-journal")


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
    iterator = car.children()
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
    with pytest.raises(kvo.Error, match="Can't open"):
        kvo.open(str(tmp_path / "missing.kvo"))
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


def test_handles_find_their_objects_again_after_optimize_and_resize(db):
    color, car, red, blue, cars = make_cars(db)
    for _ in range(50):
        db.remove(db.create_folder(db.my_data, "gone"))
    db.optimize()
    assert cars["Beetle"].text == "Beetle" and cars["Beetle"].property_value(color) == "Red"
    db.resize(2048000)
    assert [o.text for o in car.instances() if o.obj_type == kvo.ObjType.Entity][1:] == [
        "Beetle", "Mini"]


def test_help_texts():
    assert "with block" in kvo.__doc__
    assert "handle" in kvo.Object.__doc__
    assert "stored query" in kvo.Database.run_query.__doc__
