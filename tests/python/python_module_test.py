"""python.dll through kartina-batch: the shipped scripts against NumPy
references computed here, and how a script's errors, changes and names
are handled.   python_module_test.py <program folder>"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy
except ImportError:  # the module offers nothing without it: nothing to test
    print("skipped: NumPy is not installed")
    sys.exit(77)

BIN = sys.argv.pop(1)
SCRIPTS = ("invert.py", "blur.py", "tint.py", "scale.py")


def write_bmp(path, rgb):
    h, w, _ = rgb.shape
    stride = (w * 3 + 3) & ~3
    rows = numpy.zeros((h, stride), dtype=numpy.uint8)
    rows[:, : w * 3] = rgb[::-1, :, ::-1].reshape(h, w * 3)
    header = b"BM" + (54 + rows.size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + w.to_bytes(4, "little") + h.to_bytes(4, "little") + (1).to_bytes(2, "little")
    info += (24).to_bytes(2, "little") + bytes(24)
    with open(path, "wb") as out:
        out.write(header + info + rows.tobytes())


def read_bmp(path):
    with open(path, "rb") as source:
        data = source.read()
    offset = int.from_bytes(data[10:14], "little")
    w = int.from_bytes(data[18:22], "little")
    h = int.from_bytes(data[22:26], "little", signed=True)
    stride = (w * 3 + 3) & ~3
    rows = numpy.frombuffer(data, dtype=numpy.uint8, count=stride * abs(h), offset=offset).reshape(abs(h), stride)
    rgb = rows[:, : w * 3].reshape(abs(h), w, 3)[:, :, ::-1]
    return rgb[::-1] if h > 0 else rgb


def photo(w=40, h=30):
    y, x = numpy.mgrid[0:h, 0:w]
    return numpy.stack([(x * 6) % 256, (y * 8) % 256, (x * y) % 256], axis=-1).astype(numpy.uint8)


class Folder:
    """A module folder with python.dll and the scripts asked for."""

    def __init__(self, scripts=SCRIPTS, extra=None):
        self.path = tempfile.mkdtemp(prefix="kartina-python-")
        os.mkdir(os.path.join(self.path, "modules"))
        shutil.copy(os.path.join(BIN, "python.dll"), self.modules())
        for name in scripts:
            shutil.copy(os.path.join(BIN, name), self.modules())
        for name, text in (extra or {}).items():
            with open(os.path.join(self.modules(), name), "w", encoding="utf-8") as out:
                out.write(text)

    def modules(self):
        return os.path.join(self.path, "modules")

    def file(self, name):
        return os.path.join(self.path, name)

    def batch(self, *steps):
        return subprocess.run([os.path.join(BIN, "kartina-batch"), "--modules", "modules", "--keep-going", *steps],
                              cwd=self.path, capture_output=True, text=True, timeout=120)

    def close(self):
        shutil.rmtree(self.path)


class Scripts(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.picture = photo()
        write_bmp(self.folder.file("in.bmp"), self.picture)

    def tearDown(self):
        self.folder.close()

    def run_function(self, name, *before):
        r = self.folder.batch("open1", "in.bmp", *before, "function", name, "apply1", "save1", "out.bmp")
        self.assertEqual(r.returncode, 0, r.stderr)
        return read_bmp(self.folder.file("out.bmp")).astype(numpy.int64)

    def test_the_functions_are_listed(self):
        r = self.folder.batch("functions")
        for name in ("Инверсия (Python)", "Размытие 5x5 (Python)", "Тонирование цветом (Python)",
                     "Выделение вдвое крупнее (Python)"):
            self.assertIn(name, r.stdout.splitlines())

    def test_invert_inverts_the_selection(self):
        out = self.run_function("Инверсия (Python)", "drag1", "5", "4", "20", "12")
        expected = self.picture.astype(numpy.int64)
        expected[4:13, 5:21] = 255 - expected[4:13, 5:21]
        numpy.testing.assert_array_equal(out, expected)

    def test_blur_is_the_mean_of_each_neighbourhood(self):
        out = self.run_function("Размытие 5x5 (Python)")
        padded = numpy.pad(self.picture.astype(numpy.float64), ((2, 2), (2, 2), (0, 0)), mode="edge")
        h, w = self.picture.shape[:2]
        expected = sum(padded[dy:dy + h, dx:dx + w] for dy in range(5) for dx in range(5)) / 25
        # SciPy's filter and the NumPy sums may round a half differently.
        self.assertLessEqual(numpy.abs(out - numpy.rint(expected)).max(), 1)

    def test_tint_mixes_with_the_chosen_colour(self):
        out = self.run_function("Тонирование цветом (Python)", "color", "200", "100", "0")
        expected = (self.picture.astype(numpy.int64) + numpy.array([200, 100, 0])) // 2
        numpy.testing.assert_array_equal(out, expected)

    def test_tint_without_a_colour_changes_nothing(self):
        out = self.run_function("Тонирование цветом (Python)")
        numpy.testing.assert_array_equal(out, self.picture)

    def test_enlarge_changes_the_size(self):
        out = self.run_function("Выделение вдвое крупнее (Python)", "drag1", "2", "3", "11", "8")
        region = self.picture[3:9, 2:12]
        self.assertEqual(out.shape, (12, 20, 3))
        numpy.testing.assert_array_equal(out, numpy.repeat(numpy.repeat(region, 2, axis=0), 2, axis=1))


FAILING = '''import kartina

@kartina.function("Ломается (Python)")
def breaks(picture, selection, colour):
    picture[0, 0, :3] = (1, 2, 3)
    raise RuntimeError("on purpose")
'''

BROKEN = '''import kartina

@kartina.function("Не разбирается (Python)")
def broken(picture, selection, colour)
    pass
'''

# Rewrites itself on its first call: the next call must run the new text.
CHANGING = '''import kartina

@kartina.function("Меняется (Python)")
def changes(picture, selection, colour):
    picture[0, 0, :3] = (10, 10, 10)
    with open(__file__) as source:
        text = source.read()
    with open(__file__, "w") as out:
        out.write(text.replace("(10, 10, 10)", "(20, 20, 20)"))
'''

UNWRITABLE = '''import kartina

@kartina.function("Ω (Python)")
def omega(picture, selection, colour):
    pass
'''


class Errors(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(("invert.py",), {"failing.py": FAILING, "broken.py": BROKEN, "changing.py": CHANGING,
                                              "unwritable.py": UNWRITABLE})
        self.picture = photo(8, 6)
        write_bmp(self.folder.file("in.bmp"), self.picture)

    def tearDown(self):
        self.folder.close()

    def test_an_exception_fails_the_run_with_its_traceback(self):
        r = self.folder.batch("open1", "in.bmp", "function", "Ломается (Python)", "apply1", "undo", "save1",
                              "undone.bmp")
        self.assertIn("step 3 (apply1): Ошибка функции", r.stderr)
        self.assertIn('failing.py", line 6, in breaks', r.stderr)
        self.assertIn("RuntimeError: on purpose", r.stderr)
        numpy.testing.assert_array_equal(read_bmp(self.folder.file("undone.bmp")), self.picture)

    def test_a_script_with_a_syntax_error_fails_alone(self):
        r = self.folder.batch("open1", "in.bmp", "function", "Не разбирается (Python)", "apply1",
                              "function", "Инверсия (Python)", "apply1", "save1", "out.bmp")
        self.assertIn("step 3 (apply1): Ошибка функции", r.stderr)
        self.assertIn('broken.py", line 4', r.stderr)
        self.assertIn("SyntaxError", r.stderr)
        numpy.testing.assert_array_equal(read_bmp(self.folder.file("out.bmp")), 255 - self.picture)

    def test_a_changed_script_runs_anew_at_its_next_call(self):
        r = self.folder.batch("open1", "in.bmp", "function", "Меняется (Python)", "apply1", "save1", "first.bmp",
                              "apply1", "save1", "second.bmp")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tuple(read_bmp(self.folder.file("first.bmp"))[0, 0]), (10, 10, 10))
        self.assertEqual(tuple(read_bmp(self.folder.file("second.bmp"))[0, 0]), (20, 20, 20))

    def test_a_name_windows_1251_cannot_hold_is_skipped_and_told(self):
        r = self.folder.batch("functions")
        self.assertNotIn("Ω (Python)", r.stdout)
        self.assertIn("the name \"Ω (Python)\" cannot be written in Windows-1251", r.stderr)


if __name__ == "__main__":
    unittest.main()
