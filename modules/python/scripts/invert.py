"""A per-pixel operation in plain NumPy: the selection's colours inverted."""
import kartina


@kartina.function("Инверсия (Python)")
def invert(picture, selection, colour):
    rows, columns = kartina.clip(selection, picture)
    region = picture[rows, columns, :3]
    region ^= 0xFF
