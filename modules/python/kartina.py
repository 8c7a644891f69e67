"""Kartina's functions written in Python.

A script in a module folder declares a function with the decorator:

    import kartina

    @kartina.function("Сепия (Python)")
    def sepia(picture, selection, colour):
        ...

picture is a writable NumPy array of shape (height, width, 4), dtype uint8,
that views the picture's own rows (R, G, B and a fourth byte that is written
back as 0); selection is (left, top, right, bottom) as Kartina gives it;
colour is (R, G, B), or None while no colour is chosen. Change picture in
place, or return an array of another shape (height, width, 3 or 4) to replace
the picture with it.
"""

_functions = {}


def function(name):
    """Declares the decorated function as Kartina's function called name."""

    def declare(fn):
        _functions[name] = fn
        return fn

    return declare


def clip(selection, picture):
    """The selection clipped to the picture, edges included, as the slices
    (rows, columns); empty slices when they do not meet."""
    left, top, right, bottom = selection
    height, width = picture.shape[0], picture.shape[1]
    x0, y0 = max(left, 0), max(top, 0)
    x1, y1 = min(right, width - 1), min(bottom, height - 1)
    if x0 > x1 or y0 > y1:
        return slice(0, 0), slice(0, 0)
    return slice(y0, y1 + 1), slice(x0, x1 + 1)


def _run(name, memory, width, height, selection, colour):
    import numpy

    picture = numpy.frombuffer(memory, dtype=numpy.uint8).reshape(height, width, 4)
    result = _functions[name](picture, selection, colour)
    # The fourth bytes go back as 0; looking first costs a read where a
    # write is rarely needed.
    words = picture.view(numpy.uint32)
    if int(numpy.bitwise_or.reduce(words, axis=None)) >> 24:
        words &= 0x00FFFFFF
    if result is None or result is picture:
        return None
    result = numpy.asarray(result)
    if result.ndim != 3 or result.shape[2] not in (3, 4):
        raise ValueError("a function gives back an array of shape (height, width, 3 or 4), not %r"
                         % (result.shape,))
    made = numpy.zeros((result.shape[0], result.shape[1], 4), dtype=numpy.uint8)
    made[..., :3] = numpy.clip(result[..., :3], 0, 255)
    return made
