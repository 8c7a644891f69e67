"""An operation that uses the chosen colour: the selection mixed half and
half with it (nothing happens while no colour is chosen)."""
import numpy

import kartina


@kartina.function("Тонирование цветом (Python)")
def tint(picture, selection, colour):
    if colour is None:
        return
    rows, columns = kartina.clip(selection, picture)
    region = picture[rows, columns, :3]
    mixed = (region.astype(numpy.uint16) + numpy.array(colour, dtype=numpy.uint16)) // 2
    region[...] = mixed.astype(numpy.uint8)
