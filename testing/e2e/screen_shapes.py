"""Finds the UI kit's widgets in a screenshot (an H x W x 3 numpy array, RGB).

Buttons are drawn as a 1 px border on their left and right edges, rounded like "( )"; in the rows
between the rounded corners each border is a short run of border-coloured pixels. A button shows
as the same pair of runs on several rows in a row. Text is measured by the pixels of the text
colour, which is used by nothing else on these screens; which text is shown is told by the
widths and heights of its lines, compared with the same text laid out in the client's font.
"""
from dataclasses import dataclass

import numpy as np
from PIL import Image, ImageDraw


def near(image, rgb, tolerance=10):
    """Mask of the pixels within `tolerance` of `rgb` in every channel."""
    return np.all(np.abs(image.astype(np.int16) - np.array(rgb, np.int16)) <= tolerance, axis=2)


def partly(image, background, rgb, least=0.6):
    """Mask of the pixels that are at least `least` of the way from `background` to `rgb`, as an
    anti-aliased line over the background is."""
    bg = np.array(background, np.float32)
    span = np.array(rgb, np.float32) - bg
    weight = ((image.astype(np.float32) - bg) * span).sum(axis=2) / max(float((span * span).sum()), 1.0)
    off = image.astype(np.float32) - (bg + weight[..., None] * span)
    return (weight >= least) & (weight <= 1.2) & (np.abs(off).max(axis=2) <= 24)


@dataclass(frozen=True)
class Box:
    left: int
    top: int
    right: int
    bottom: int

    @property
    def centre(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2

    @property
    def width(self):
        return self.right - self.left + 1

    def inside(self, other):
        return other.left <= self.left and self.right <= other.right and \
            other.top <= self.top and self.bottom <= other.bottom


def runs(row):
    """(start, end) of each run of True in a 1-D mask."""
    padded = np.concatenate(([False], row, [False]))
    edges = np.flatnonzero(padded[1:] != padded[:-1])
    return list(zip(edges[::2], edges[1::2] - 1))


def grow(mask, by):
    """The mask widened by `by` pixels in every direction."""
    out = mask.copy()
    h, w = mask.shape
    for dy in range(-by, by + 1):
        for dx in range(-by, by + 1):
            out[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)] |= \
                mask[max(0, -dy):h + min(0, -dy), max(0, -dx):w + min(0, -dx)]
    return out


def drop_long_columns(mask, longest):
    """The mask without its vertical runs longer than `longest` rows: the long straight edges of
    panels and columns, which no button has."""
    out = mask.copy()
    for x in np.flatnonzero(mask.sum(axis=0) > longest):
        for a, b in runs(mask[:, x]):
            if b - a + 1 > longest:
                out[a:b + 1, x] = False
    return out


def buttons(image, background, border, text=None, least_width=24, least_rows=3, longest=100):
    """Boxes of the bordered widgets (buttons, choices, rows), top to bottom, left to right. The
    box spans the straight part of the borders; its centre is the widget's centre. The soft
    edges of text in `text`'s colour, which can look like a border, are left out; so are pairs of
    neighbouring borders that do not curve inwards above and below, like the gap between two
    buttons side by side."""
    soft = partly(image, background, border, least=0.25)
    mask = partly(image, background, border)
    if text is not None:
        mask &= ~grow(near(image, text, 60), 2)
    mask = drop_long_columns(mask, longest)
    found = {}   # (left, right) -> [rows]
    for y in range(mask.shape[0]):
        thin = [(a, b) for a, b in runs(mask[y]) if b - a <= 2]
        for (a, _), (_, d) in zip(thin, thin[1:]):
            if d - a + 1 >= least_width:
                found.setdefault((int(a), int(d)), []).append(y)
    h = mask.shape[0]

    def curves_in(left, right, top, bottom):
        for y0, y1 in ((max(0, top - 8), top - 1), (bottom + 1, min(h - 1, bottom + 8))):
            if y1 < y0 or not soft[y0:y1 + 1, left + 1:left + 6].any() \
                    or not soft[y0:y1 + 1, right - 5:right].any():
                return False
        return True

    boxes = []
    for (left, right), ys in found.items():
        start = prev = ys[0]
        for y in ys[1:] + [None]:
            if y is not None and y == prev + 1:
                prev = y
                continue
            if prev - start + 1 >= least_rows and curves_in(left, right, start, prev):
                boxes.append(Box(left, int(start), right, int(prev)))
            if y is not None:
                start = prev = y
    return sorted(boxes, key=lambda b: (b.top, b.left))


def underlines(image, background, border, least_width=100):
    """Boxes of the edit fields' bottom borders: long horizontal runs of the border colour."""
    mask = partly(image, background, border)
    lines = []
    for y in range(mask.shape[0]):
        for a, b in runs(mask[y]):
            if b - a + 1 >= least_width and not any(abs(l.top - y) <= 1 and abs(l.left - a) <= 2 for l in lines):
                lines.append(Box(int(a), y, int(b), y))
    return lines


def text_box(image, text_rgb, region=None, tolerance=60):
    """The box around the text-coloured pixels (in `region` when given), or None."""
    left, top = (region.left, region.top) if region else (0, 0)
    part = image[region.top:region.bottom + 1, region.left:region.right + 1] if region else image
    mask = near(part, text_rgb, tolerance)
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    return Box(int(xs.min()) + left, int(ys.min()) + top, int(xs.max()) + left, int(ys.max()) + top)


def blobs(mask):
    """Number of 8-connected groups of True pixels."""
    seen = np.zeros_like(mask, bool)
    count = 0
    h, w = mask.shape
    for y, x in zip(*np.nonzero(mask)):
        if seen[y, x]:
            continue
        count += 1
        stack = [(y, x)]
        seen[y, x] = True
        while stack:
            cy, cx = stack.pop()
            for ny in (cy - 1, cy, cy + 1):
                for nx in (cx - 1, cx, cx + 1):
                    if 0 <= ny < h and 0 <= nx < w and mask[ny, nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
    return count


def share(image, rgb, region, tolerance=6):
    """Fraction of the region's pixels near `rgb`."""
    part = image[region.top:region.bottom + 1, region.left:region.right + 1]
    return float(near(part, rgb, tolerance).mean()) if part.size else 0.0


def text_lines(image, text_rgb, region, tolerance=60, least_gap=4):
    """Boxes of the lines of text in `region`, top to bottom: rows with text pixels, split where
    `least_gap` empty rows or more come between."""
    part = image[region.top:region.bottom + 1, region.left:region.right + 1]
    mask = near(part, text_rgb, tolerance)
    rows = mask.any(axis=1)
    lines, start, empty = [], None, 0
    for y, has in enumerate(list(rows) + [False] * least_gap):
        if has:
            if start is None:
                start = y
            empty, end = 0, y
        elif start is not None:
            empty += 1
            if empty >= least_gap:
                xs = np.flatnonzero(mask[start:end + 1].any(axis=0))
                lines.append(Box(region.left + int(xs.min()), region.top + start,
                                 region.left + int(xs.max()), region.top + end))
                start = None
    return lines


def wrapped_lines(font, text, max_width=None):
    """(ink width, ink height) of the lines `text` breaks into at word boundaries within
    `max_width`."""
    words, lines = text.split(" "), []
    line = ""
    for word in words:
        candidate = word if not line else line + " " + word
        if max_width is None or not line or font.getlength(candidate) <= max_width:
            line = candidate
        else:
            lines.append(line)
            line = word
    lines.append(line)
    return [ink_size(font, line) for line in lines]


def ink_size(font, line, least=0.73):
    """(width, height) of the pixels that `line` covers by at least `least`: the share of cover
    at which a blended pixel comes within the texts' colour tolerance of `near`."""
    size = int(font.size)
    image = Image.new("L", (int(font.getlength(line)) + 4 * size, 4 * size), 0)
    ImageDraw.Draw(image).text((size, size), line, fill=255, font=font)
    ys, xs = np.nonzero(np.array(image) >= least * 255)
    if len(xs) == 0:
        return 0, 0
    return int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1)


def shows_text(image, text_rgb, region, font, text, max_width=None, slack=2):
    """Whether the text in `region` has the lines, line widths and heights that `text` has in
    `font` (a PIL font at the size the client uses): a check of which text is shown, not of its
    pixels. An empty text matches a region without text."""
    lines = text_lines(image, text_rgb, region)
    if not text:
        return not lines
    want = wrapped_lines(font, text, max_width)
    got = [(line.width, line.bottom - line.top + 1) for line in lines]
    if len(got) == len(want):
        return all(abs(gw - w) <= slack + w * 0.01 and abs(gh - h) <= slack
                   for (gw, gh), (w, h) in zip(got, want))
    return touching_lines_match(image, text_rgb, lines, want, slack)


def glyph_boxes(mask):
    """Boxes (top, bottom, left, right) of the 8-connected groups of True pixels."""
    seen = np.zeros_like(mask, bool)
    h, w = mask.shape
    out = []
    for y, x in zip(*np.nonzero(mask)):
        if seen[y, x]:
            continue
        top, bottom, left, right = y, y, x, x
        stack = [(y, x)]
        seen[y, x] = True
        while stack:
            cy, cx = stack.pop()
            top, bottom, left, right = min(top, cy), max(bottom, cy), min(left, cx), max(right, cx)
            for ny in (cy - 1, cy, cy + 1):
                for nx in (cx - 1, cx, cx + 1):
                    if 0 <= ny < h and 0 <= nx < w and mask[ny, nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
        out.append((int(top), int(bottom), int(left), int(right)))
    return out


def touching_lines_match(image, text_rgb, lines, want, slack):
    """Lines set closer than `text_lines` splits at (tall glyphs such as brackets reaching the
    next line) come as one block. A block as tall as several wanted lines is cut into that many
    equal bands; each glyph counts for the band that holds its middle, and each band's width must
    be its line's."""
    j = 0
    for line in lines:
        height = line.bottom - line.top + 1
        for count in range(1, len(want) - j + 1):
            heights = [h for _, h in want[j:j + count]]
            # Touching lines may overlap by a few rows or leave up to three empty rows between.
            if sum(heights) - 4 * (count - 1) - slack <= height <= sum(heights) + 3 * (count - 1) + slack:
                break
        else:
            return False
        if count == 1:
            w, h = want[j]
            if abs(line.width - w) > slack + w * 0.01 or abs(height - h) > slack:
                return False
        else:
            mask = near(image[line.top:line.bottom + 1, line.left:line.right + 1], text_rgb, 60)
            band = height / count
            spans = [[None, None] for _ in range(count)]
            for top, bottom, left, right in glyph_boxes(mask):
                k = min(count - 1, int((top + bottom) / 2 / band))
                lo, hi = spans[k]
                spans[k] = [left if lo is None else min(lo, left), right if hi is None else max(hi, right)]
            for (lo, hi), (w, _) in zip(spans, want[j:j + count]):
                if lo is None or abs(hi - lo + 1 - w) > slack + 1 + w * 0.01:
                    return False
        j += count
    return j == len(want)
