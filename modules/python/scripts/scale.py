"""A function that changes the picture's size: the selection, enlarged
twice in each direction (each pixel becomes a 2x2 block)."""
import numpy

import kartina


@kartina.function("Выделение вдвое крупнее (Python)")
def enlarge(picture, selection, colour):
    rows, columns = kartina.clip(selection, picture)
    region = picture[rows, columns]
    if region.size == 0:
        return None
    return numpy.repeat(numpy.repeat(region, 2, axis=0), 2, axis=1)
