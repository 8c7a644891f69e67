"""A per-pixel operation in plain NumPy: the selection's colours inverted.
Each pixel is taken as one 32-bit word (R, G, B and the fourth byte), so
NumPy runs along whole rows instead of stepping over every fourth byte."""
import numpy

import kartina


@kartina.function("Инверсия (Python)")
def invert(picture, selection, colour):
    rows, columns = kartina.clip(selection, picture)
    words = picture.view(numpy.uint32)[rows, columns]
    words ^= numpy.uint32(0x00FFFFFF)
