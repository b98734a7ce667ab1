"""Tests of the pack's measuring tools: the loudness meter against the standard's reference
values, and the pack check against packs with one fault each."""
import json
import os
import shutil
import sys

import numpy as np
import pytest
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import check_pack  # noqa: E402
import loudness  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), "assets")


def test_k_weighting_matches_the_published_48k_coefficients():
    (b1, a1), (b2, a2) = loudness.k_coefficients(48000)
    assert b1 == pytest.approx([1.53512485958697, -2.69169618940638, 1.19839281085285], abs=1e-9)
    assert a1 == pytest.approx([1.0, -1.69065929318241, 0.73248077421585], abs=1e-9)
    assert b2 == pytest.approx([1.0, -2.0, 1.0], abs=1e-12)
    assert a2 == pytest.approx([1.0, -1.99004745483398, 0.99007225036621], abs=1e-9)


@pytest.mark.parametrize("fs", [44100, 48000])
def test_loudness_of_reference_tones(fs):
    t = np.arange(fs * 4) / fs
    tone = np.sin(2 * np.pi * 997 * t)
    # a full-scale 997 Hz sine in one channel reads -3.01 LKFS; in two channels 3 dB more
    assert loudness.integrated(tone, fs) == pytest.approx(-3.01, abs=0.03)
    assert loudness.integrated(np.stack([tone, tone], axis=1), fs) == pytest.approx(0.0, abs=0.03)
    assert loudness.integrated(tone * 0.1, fs) == pytest.approx(-23.01, abs=0.03)
    # silence is gated out: a pause between bursts barely lowers the reading (only the blocks
    # that straddle an edge count), where an ungated mean would drop by 2.4 dB
    gapped = np.concatenate([tone[:fs * 2] * 0.1, np.zeros(fs * 3), tone[:fs * 2] * 0.1])
    assert loudness.integrated(gapped, fs) == pytest.approx(-23.01, abs=0.5)
    assert loudness.integrated(np.zeros(fs), fs) == float("-inf")


def test_short_sounds_are_measured_as_one_padded_block():
    fs = 44100
    t = np.arange(int(0.1 * fs)) / fs
    burst = np.sin(2 * np.pi * 997 * t)
    # 100 ms of tone in a 400 ms block: a quarter of the energy, about 6 dB below the tone
    assert loudness.integrated(burst, fs) == pytest.approx(-3.01 - 6.02, abs=0.1)


@pytest.fixture(scope="module")
def pack(tmp_path_factory):
    if not os.path.isdir(ASSETS):
        pytest.skip("no committed asset pack")
    root = tmp_path_factory.mktemp("pack") / "assets"
    shutil.copytree(ASSETS, root)
    return root


def problems(root):
    fail = check_pack.Failures()
    check_pack.check_fonts(root, fail)
    check_pack.check_theme(root, fail)
    check_pack.check_textures(root, fail)
    check_pack.check_audio(root, fail, False)
    return fail.items


def test_committed_pack_passes(pack):
    assert problems(pack) == []


def _remove(root, rel):
    os.remove(os.path.join(root, rel))


def _resize(root, rel, size):
    path = os.path.join(root, rel)
    Image.open(path).convert("RGBA").resize(size).save(path)


def _shift_torpedo_frame(root):
    path = os.path.join(root, "textures/torpedo_sheet.png")
    img = Image.open(path).convert("RGBA")
    a = np.asarray(img).copy()
    a[:, 64 * 3:64 * 4] = np.roll(a[:, 64 * 3:64 * 4], 12, axis=1)
    Image.fromarray(a).save(path)


def _dim_text(root):
    path = os.path.join(root, "themes/default.json")
    theme = json.load(open(path))
    theme["text_color"] = "#303848"
    json.dump(theme, open(path, "w"))


def _truncate_font(root):
    path = os.path.join(root, "fonts/Roboto-Light.ttf")
    data = open(path, "rb").read()
    open(path, "wb").write(data[:2000])


def _garble_mp3(root):
    path = os.path.join(root, "audio/Laser-Shot-3.mp3")
    data = open(path, "rb").read()
    open(path, "wb").write(data[:3000] + b"junk" + data[3000:])


def _quieten_effect(root):
    import audio
    x, rate = loudness.decode(os.path.join(root, "audio/Shield_up.mp3"))
    audio.encode(os.path.join(root, "audio/Shield_up.mp3"), x[:, 0] * 0.5, 96)


def _cut_nebula(root):
    path = os.path.join(root, "textures/nebula.png")
    img = Image.open(path).convert("RGB")
    # a part of the picture enlarged to the full size: its edges no longer meet
    img.crop((0, 0, 3000, 3000)).resize(img.size).save(path)


def _cut_engine_loop(root):
    import audio
    path = os.path.join(root, "audio/Ship_engine.mp3")
    x, rate = loudness.decode(path)
    audio.encode(path, x[:int(len(x) * 0.73), 0], 96)


@pytest.mark.parametrize("name,damage,expect", [
    ("engine loop cut short", _cut_engine_loop, "audio/Ship_engine.mp3: a click where it loops"),
    ("background that does not tile", _cut_nebula, "nebula: a seam"),
    ("missing sound", lambda r: _remove(r, "audio/Explosion2.mp3"), "audio/Explosion2.mp3: missing"),
    ("ship of another size", lambda r: _resize(r, "textures/glies_cs.png", (256, 256)), "textures/glies_cs.png: (256, 256)"),
    ("explosion sheet off the grid", lambda r: _resize(r, "textures/ship_explosion_sheet.png", (3500, 3500)),
     "textures/ship_explosion_sheet.png: (3500, 3500)"),
    ("torpedo frame off centre", _shift_torpedo_frame, "frame 3 off centre"),
    ("unreadable text colour", _dim_text, "text_color on background_color has contrast"),
    ("truncated font", _truncate_font, "fonts/Roboto-Light.ttf: does not load"),
    ("broken MP3 stream", _garble_mp3, "audio/Laser-Shot-3.mp3: not an MP3 stream"),
    ("effect 6 dB quieter", _quieten_effect, "effects differ by"),
])
def test_check_finds_each_fault(pack, tmp_path, name, damage, expect):
    root = tmp_path / "assets"
    shutil.copytree(pack, root)
    damage(str(root))
    found = problems(str(root))
    assert any(expect in p for p in found), f"{name}: {found}"
