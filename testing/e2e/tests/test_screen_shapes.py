"""The widget finder on drawn screens: the kit's buttons ("( )" borders), edit fields (an
underline), masked passwords and wrapped texts, anti-aliased as the renderer draws them."""
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import screen_shapes as shapes  # noqa: E402

FONT = HERE.parent.parent.parent / "assets" / "fonts" / "Orbitron-VariableFont_wght.ttf"
BACKGROUND, BORDER, TEXT = (10, 14, 26), (107, 124, 160), (232, 236, 244)
SCALE = 4  # drawn at four times the size, then reduced: anti-aliased edges


def screen(draw_fn, size=(640, 360)):
    big = Image.new("RGB", (size[0] * SCALE, size[1] * SCALE), BACKGROUND)
    draw_fn(ImageDraw.Draw(big), SCALE)
    return np.array(big.resize(size, Image.LANCZOS))


def button(d, s, left, top, width, height, radius=15):
    """Borders on the left and right edges only, rounded at the corners."""
    l, t, r, b, rr = left * s, top * s, (left + width) * s - 1, (top + height) * s - 1, radius * s
    w = s  # 1 px
    d.arc((l, t, l + 2 * rr, t + 2 * rr), 180, 270, fill=BORDER, width=w)
    d.arc((l, b - 2 * rr, l + 2 * rr, b), 90, 180, fill=BORDER, width=w)
    d.arc((r - 2 * rr, t, r, t + 2 * rr), 270, 360, fill=BORDER, width=w)
    d.arc((r - 2 * rr, b - 2 * rr, r, b), 0, 90, fill=BORDER, width=w)
    d.rectangle((l, t + rr, l + w - 1, b - rr), fill=BORDER)
    d.rectangle((r - w + 1, t + rr, r, b - rr), fill=BORDER)


def test_buttons_are_found_with_their_centres():
    def draw(d, s):
        # A column's long left edge, two choices side by side 6 px apart, a wide button with text.
        d.rectangle((20 * s, 20 * s, 21 * s - 1, 300 * s - 1), fill=BORDER)
        button(d, s, 40, 40, 115, 36)
        button(d, s, 161, 40, 115, 36)
        button(d, s, 160, 150, 320, 48)
        d.text((200 * s, 160 * s), "Start", fill=TEXT, font=ImageFont.truetype(str(FONT), 20 * s))
    boxes = shapes.buttons(screen(draw), BACKGROUND, BORDER, TEXT)
    want = [(97, 57, 115), (218, 57, 115), (319, 173, 320)]
    assert len(boxes) == len(want), boxes
    for box, (x, y, width) in zip(boxes, want):
        assert abs(box.centre[0] - x) <= 1 and abs(box.centre[1] - y) <= 1 and abs(box.width - width) <= 1


def test_choices_inside_a_panel_are_found_and_not_the_panel():
    def draw(d, s):
        d.rounded_rectangle((100 * s, 50 * s, 440 * s - 1, 260 * s - 1), radius=15 * s, outline=BORDER, width=s)
        button(d, s, 120, 110, 300, 36)
        button(d, s, 120, 160, 300, 36)
    boxes = shapes.buttons(screen(draw), BACKGROUND, BORDER, TEXT)
    assert [(b.left, b.width) for b in boxes] == [(120, 300), (120, 300)], boxes
    assert boxes[0].bottom < boxes[1].top


def test_an_edit_field_is_its_underline():
    def draw(d, s):
        d.rectangle((100 * s, 200 * s, 420 * s - 1, 201 * s - 1), fill=BORDER)
        button(d, s, 100, 100, 320, 36)
    lines = shapes.underlines(screen(draw), BACKGROUND, BORDER)
    assert len(lines) == 1 and abs(lines[0].top - 200) <= 1 and lines[0].width >= 300


@pytest.mark.parametrize("typed, shown", [("", ""), ("*", "*"), ("******", "******"),
                                          ("*" * 20, "*" * 20), ("******", "*****"),
                                          ("secret", "******"), ("*****", "******")])
def test_a_masked_password_shows_one_star_per_character(typed, shown):
    font = ImageFont.truetype(str(FONT), 20)
    image = Image.new("RGB", (400, 40), BACKGROUND)
    ImageDraw.Draw(image).text((10, 8), typed, fill=TEXT, font=font)
    region = shapes.Box(0, 0, 399, 39)
    assert shapes.shows_text(np.array(image), TEXT, region, font, shown) == (typed == shown)


@pytest.mark.parametrize("shown", ["Login failure, invalid credentials",
                                   "Login failure, please register first", "Invalid response"])
def test_which_wrapped_text_is_shown(shown):
    font = ImageFont.truetype(str(FONT), 18)
    width = 230
    image = Image.new("RGB", (300, 120), BACKGROUND)
    d = ImageDraw.Draw(image)
    y = 10
    line = ""
    for word in shown.split(" "):  # the same greedy wrap as the layout's
        candidate = word if not line else line + " " + word
        if line and font.getlength(candidate) > width:
            d.text((20, y), line, fill=TEXT, font=font)
            y += 24
            line = word
        else:
            line = candidate
    d.text((20, y), line, fill=TEXT, font=font)
    pixels = np.array(image)
    region = shapes.Box(0, 0, 299, 119)
    for text in ("Login failure, invalid credentials", "Login failure, please register first",
                 "Invalid response", "Login failure, invalid response"):
        assert shapes.shows_text(pixels, TEXT, region, font, text, max_width=width) == (text == shown), text


@pytest.mark.parametrize("shown", ["Bobs place (2 players, open)", "Mine (1 players, locked, yours)",
                                   "A (0 players, open)"])
def test_which_text_is_shown_when_wrapped_lines_touch(shown):
    """A row's two lines set 24 px apart at 20 px: brackets of one line reach the next one's."""
    font = ImageFont.truetype(str(FONT), 20)
    width = 318
    image = Image.new("RGB", (360, 120), BACKGROUND)
    d = ImageDraw.Draw(image)
    y, line = 20, ""
    for word in shown.split(" "):
        candidate = word if not line else line + " " + word
        if line and font.getlength(candidate) > width:
            d.text((180, y), line, fill=TEXT, font=font, anchor="mt")
            y += 24
            line = word
        else:
            line = candidate
    d.text((180, y), line, fill=TEXT, font=font, anchor="mt")
    pixels = np.array(image)
    region = shapes.Box(0, 0, 359, 119)
    for text in ("Bobs place (2 players, open)", "Bobs place (2 players, locked)",
                 "Mine (1 players, locked, yours)", "Mine (1 players, locked)", "A (0 players, open)",
                 "Mine (1 players, open, yours)"):
        assert shapes.shows_text(pixels, TEXT, region, font, text, max_width=width) == (text == shown), text
