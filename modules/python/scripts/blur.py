"""A neighbourhood filter: the mean of each pixel's 5x5 neighbourhood inside
the selection (SciPy's uniform filter when SciPy is installed, else the same
sums in NumPy). Neighbours outside the selection repeat its edge."""
import numpy

import kartina

RADIUS = 2


def box_mean(channels):
    try:
        from scipy import ndimage
    except ImportError:
        ndimage = None
    size = 2 * RADIUS + 1
    if ndimage is not None:
        return ndimage.uniform_filter(channels, size=(size, size, 1), mode="nearest")
    padded = numpy.pad(channels, ((RADIUS, RADIUS), (RADIUS, RADIUS), (0, 0)), mode="edge")
    sums = padded.cumsum(axis=0).cumsum(axis=1)
    sums = numpy.pad(sums, ((1, 0), (1, 0), (0, 0)))
    h, w = channels.shape[:2]
    window = sums[size:size + h, size:size + w] - sums[:h, size:size + w] - sums[size:size + h, :w] + sums[:h, :w]
    return window / (size * size)


@kartina.function("Размытие 5x5 (Python)")
def blur(picture, selection, colour):
    rows, columns = kartina.clip(selection, picture)
    region = picture[rows, columns, :3]
    if region.size == 0:
        return
    region[...] = numpy.rint(box_mean(region.astype(numpy.float64))).astype(numpy.uint8)
