"""The default colour theme: sixteen named colours, dark background, text readable on every
background it is drawn on (WCAG AA, contrast ratio at least 4.5)."""
import json

COLOURS = [
    ("perf_indicator_color", "#8FE388"),
    ("focus_color", "#4FC3F7"),
    ("background_color", "#0A0E1A"),
    ("text_color", "#E8ECF4"),
    ("text_box_background_color", "#161D2E"),
    ("button_pressed_color", "#2C3C5C"),
    ("button_border_color", "#6B7CA0"),
    ("hover_background_color", "#22304A"),
    ("choice_background_color", "#1A2438"),
    ("team1_color", "#4F9BFF"),
    ("team2_color", "#52D67E"),
    ("team3_color", "#FF8A4C"),
    ("team4_color", "#FFD43B"),
    ("neutral_color", "#A3ABBD"),
    ("unknown_color", "#C9A0DC"),
    ("error_color", "#FF6B6B"),
]

# (foreground, background) pairs that the screens draw text with
TEXT_PAIRS = [("text_color", bg) for bg in ("background_color", "text_box_background_color", "button_pressed_color",
                                            "hover_background_color", "choice_background_color")]
TEXT_PAIRS += [(fg, "background_color") for fg in ("perf_indicator_color", "team1_color", "team2_color", "team3_color",
                                                   "team4_color", "neutral_color", "unknown_color", "error_color",
                                                   "focus_color")]


def luminance(hex_colour):
    v = hex_colour.lstrip("#")
    chans = [int(v[i:i + 2], 16) / 255 for i in (0, 2, 4)]
    lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in chans]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def contrast(fg, bg):
    a, b = luminance(fg), luminance(bg)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def write(path):
    text = json.dumps(dict(COLOURS), indent=2) + "\n"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def jobs():
    return [("themes/default.json", (write,))]
