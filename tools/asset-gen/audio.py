"""Music and sound effects, synthesised with numpy and encoded to MP3 with lame.

Music: each track is an exact number of bars; notes and reverb that ring past the end are
wrapped onto the start, so a track loops without a click or gap. Effects: each its own envelope
and timbre, all normalised to the same integrated loudness (BS.1770, see loudness.py)."""
import math
import os
import subprocess
import tempfile
import wave
from functools import lru_cache

import numpy as np

import exact as xm
import loudness
from common import rng

SR = 44100
EFFECT_LUFS = -18.0
MUSIC_LUFS = -20.0
PEAK = 0.79  # -2 dBFS sample peak before encoding, headroom for the encoder's overshoot


# ---------------------------------------------------------------- output

def write_wav(path, x):
    x = np.asarray(x)
    if x.ndim == 1:
        x = x[:, None]
    pcm = np.clip(np.rint(x * 32767), -32767, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())


def encode(path, x, bitrate):
    """MP3 through lame: constant bitrate at the mixer's 44.1 kHz (no resampling on playback), no
    ReplayGain analysis, no ID3 tag. The LAME info frame stays: it holds the encoder delay and
    padding that gapless decoders use, so a looping sound repeats without a gap."""
    stereo = np.asarray(x).ndim == 2
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "in.wav")
        write_wav(wav, x)
        subprocess.run(["lame", "--quiet", "--noreplaygain", "-q", "2", "-b", str(bitrate), "--resample", "44.1",
                        "-m", "j" if stereo else "m", wav, path], check=True)


def knee(x, start=0.6):
    """Soft limiter: samples above start are bent smoothly towards PEAK, never beyond it."""
    mag = np.abs(x)
    squashed = start + (PEAK - start) * xm.tanh((mag - start) / (PEAK - start))
    return np.where(mag > start, np.sign(x) * squashed, x)


def normalise(x, target):
    """Scales to the target loudness; the soft knee keeps the peaks under PEAK."""
    for _ in range(6):
        x = x * xm.power(10.0, (target - loudness.integrated(x, SR)) / 20)
        if np.max(np.abs(x)) <= PEAK:
            break
        x = knee(x)
    return x


# ---------------------------------------------------------------- synthesis helpers

def t_axis(n):
    return np.arange(n) / SR


def env(n, attack, release, hold=None, curve=1.0):
    """Attack, flat hold, then release (seconds); returns n samples."""
    t = t_axis(n)
    a = np.clip(t / max(attack, 1e-4), 0, 1)
    dur = n / SR
    r_start = dur - release if hold is None else min(attack + hold, dur - release)
    r = xm.power(np.clip(1 - (t - r_start) / max(release, 1e-4), 0, 1), curve)
    return a * r


def expdecay(n, rate):
    return xm.exp(-t_axis(n) * rate)


def noise(r, n):
    return r.standard_normal(n)


def band(x, lo, hi, slope=2):
    """Band-pass by FFT, with soft edges."""
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / SR)
    g = np.ones_like(f)
    if lo:
        g *= 1 / (1 + xm.power(lo / np.maximum(f, 1), 2 * slope))
    if hi:
        g *= 1 / (1 + xm.power(f / hi, 2 * slope))
    return np.fft.irfft(spec * g, len(x))


def sweep_phase(f):
    return 2 * np.pi * np.cumsum(f) / SR


def harmonics(phase, amps):
    out = np.zeros_like(phase)
    for k, a in enumerate(amps, start=1):
        out += a * xm.sin(phase * k)
    return out


def midi_hz(m):
    return 440.0 * xm.power(2.0, (m - 69) / 12)


# ---------------------------------------------------------------- instruments (cached per note)

@lru_cache(maxsize=4096)
def voice(kind, midi, n):
    f = midi_hz(midi)
    t = t_axis(n)
    nyq = 15000
    if kind == "pad":
        out = np.zeros(n)
        for det in (-0.0021, 0.0, 0.0023):
            ph = 2 * np.pi * f * (1 + det) * t + det * 900
            amps = [1 / xm.power(k, 1.7) if f * k < nyq else 0 for k in range(1, 8)]
            out += harmonics(ph, amps)
        return out * env(n, 0.6 * n / SR if n / SR < 2 else 1.2, min(1.5, n / SR * 0.4)) * 0.33
    if kind == "pluck":
        out = np.zeros(n)
        for k in range(1, 11):
            if f * k >= nyq:
                break
            out += xm.sin(2 * np.pi * f * k * t) / k * xm.exp(-t * (2.5 + 2.2 * k))
        return out * np.clip(t / 0.004, 0, 1) * env(n, 0.001, 0.05)
    if kind == "bell":
        out = np.zeros(n)
        for ratio, amp, rate in ((1, 1, 1.8), (2.76, 0.45, 3.5), (5.40, 0.25, 6), (8.93, 0.12, 9)):
            if f * ratio < nyq:
                out += amp * xm.sin(2 * np.pi * f * ratio * t) * xm.exp(-t * rate)
        return out * np.clip(t / 0.002, 0, 1) * env(n, 0.001, 0.08) * 0.7
    if kind == "flute":
        vib = 1 + 0.004 * xm.sin(2 * np.pi * 5.2 * t) * np.clip((t - 0.15) / 0.3, 0, 1)
        ph = sweep_phase(f * vib)
        return harmonics(ph, [1, 0.12, 0.3, 0.05]) * env(n, 0.06, 0.12) * 0.8
    if kind == "lead":
        vib = 1 + 0.005 * xm.sin(2 * np.pi * 5.8 * t) * np.clip((t - 0.1) / 0.2, 0, 1)
        ph = sweep_phase(f * vib)
        amps = [(1 / k if k % 2 else 0.3 / k) if f * k < nyq else 0 for k in range(1, 12)]
        return harmonics(ph, amps) * env(n, 0.01, 0.06) * (0.75 + 0.25 * xm.exp(-t * 4)) * 0.6
    if kind == "bass":
        ph = 2 * np.pi * f * t
        return harmonics(ph, [1, 0.35, 0.12]) * env(n, 0.01, 0.08) * (0.7 + 0.3 * xm.exp(-t * 5))
    if kind == "sawbass":
        ph = 2 * np.pi * f * t
        amps = [1 / k * xm.exp(-k * 0.25) for k in range(1, 10)]
        return harmonics(ph, amps) * env(n, 0.004, 0.03) * (0.6 + 0.4 * xm.exp(-t * 9))
    if kind == "stab":
        out = np.zeros(n)
        for det in (-0.003, 0.003):
            ph = 2 * np.pi * f * (1 + det) * t
            out += harmonics(ph, [1 / k if f * k < nyq else 0 for k in range(1, 14)])
        return out * env(n, 0.005, 0.08) * xm.exp(-t * 3) * 0.35
    raise ValueError(kind)


def drums(r):
    n = int(0.45 * SR)
    t = t_axis(n)
    kick = xm.sin(sweep_phase(45 + 95 * xm.exp(-t * 28))) * xm.exp(-t * 8)
    kick[:200] += noise(r, 200) * 0.3 * np.linspace(1, 0, 200) * np.clip(np.arange(200) / 40, 0, 1)
    sn = int(0.3 * SR)
    ts = t_axis(sn)
    snare = band(noise(r, sn), 900, 7000) * xm.exp(-ts * 16) * 0.9 + xm.sin(2 * np.pi * 185 * ts) * xm.exp(-ts * 28) * 0.6
    hn = int(0.09 * SR)
    hat = band(noise(r, hn), 7000, None) * xm.exp(-t_axis(hn) * 55) * 0.6
    on = int(0.35 * SR)
    ohat = band(noise(r, on), 6000, None) * xm.exp(-t_axis(on) * 11) * 0.45
    shn = int(0.12 * SR)
    shaker = band(noise(r, shn), 5000, 12000) * env(shn, 0.02, 0.09, curve=2) * 0.5
    return {"kick": kick, "snare": snare, "hat": hat, "ohat": ohat, "shaker": shaker}


# ---------------------------------------------------------------- composition

SCALES = {"major": [0, 2, 4, 5, 7, 9, 11], "minor": [0, 2, 3, 5, 7, 8, 10], "dorian": [0, 2, 3, 5, 7, 9, 10],
          "lydian": [0, 2, 4, 6, 7, 9, 11], "harmonic": [0, 2, 3, 5, 7, 8, 11]}

TRACKS = {
    # name: peaceful?, bpm, root, scale, progression (scale degrees, one chord a bar), lead, arp, drum style
    "audio/SilentHorizons_v1.2.1.mp3": dict(peaceful=True, bpm=72, root=62, scale="lydian", prog=[0, 4, 5, 3],
                                            lead="flute", arp="pluck", beat="soft", pattern="updown"),
    "audio/EndlessVoyage_v2.2.mp3": dict(peaceful=True, bpm=84, root=57, scale="minor", prog=[0, 5, 2, 6],
                                         lead="bell", arp="pluck", beat="soft", pattern="sixteenths"),
    "audio/CelestialDriftv2.1.mp3": dict(peaceful=True, bpm=66, root=65, scale="major", prog=[0, 2, 3, 0],
                                         lead="bell", arp="bell", beat="sparse", pattern="quarters"),
    "audio/EtherealVoid_v2.2.mp3": dict(peaceful=True, bpm=76, root=64, scale="dorian", prog=[0, 0, 3, 3],
                                        lead="flute", arp="pluck", beat="sparse", pattern="echo"),
    "audio/CelestialDriftv3.mp3": dict(peaceful=True, bpm=92, root=60, scale="major", prog=[0, 5, 1, 4],
                                       lead="flute", arp="pluck", beat="soft", pattern="broken"),
    "audio/GalacticConquest_v2.2.2.mp3": dict(peaceful=False, bpm=140, root=52, scale="minor", prog=[0, 5, 6, 0],
                                              lead="lead", arp="stab", beat="drive"),
    "audio/BeyondTheStarsv2.1.mp3": dict(peaceful=False, bpm=128, root=50, scale="harmonic", prog=[0, 3, 4, 0],
                                         lead="lead", arp="stab", beat="drive16"),
}


# peaceful arpeggios: (step in beats, order of the chord tones; 0-2 the triad, 3-5 an octave up)
ARP_PATTERNS = {
    "updown": (0.5, [0, 1, 2, 4, 5, 4, 2, 1]),
    "sixteenths": (0.25, [0, 2, 1, 3, 2, 4, 3, 5, 4, 3, 2, 4, 1, 3, 0, 2]),
    "quarters": (1.0, [3, 4, 5, 4]),
    "echo": (0.75, [0, 4, 2, 5, 1]),
    "broken": (0.5, [0, 2, 1, 3, 2, 4, 3, 1]),
}


class Track:
    def __init__(self, n):
        self.n = n
        self.buf = {}

    def add(self, bus, start, x, gain=1.0, pan=0.0):
        """Adds x at sample start on a bus, wrapping what rings past the end onto the start."""
        if bus not in self.buf:
            self.buf[bus] = np.zeros((self.n, 2))
        lg, rg = xm.cos((pan + 1) * math.pi / 4), xm.sin((pan + 1) * math.pi / 4)
        start %= self.n
        x = x * gain
        while len(x):
            take = min(len(x), self.n - start)
            self.buf[bus][start:start + take, 0] += x[:take] * lg
            self.buf[bus][start:start + take, 1] += x[:take] * rg
            x = x[take:]
            start = 0


def degree_midi(scale, root, degree, octave=0):
    s = SCALES[scale]
    o, i = divmod(degree, 7)
    return root + s[i] + 12 * (o + octave)


def motif(r, peaceful, beats):
    """A two-bar phrase: (onset in beats, length in beats, scale-degree offset from the chord root)."""
    if peaceful:
        cells = [[(0, 2)], [(0, 1), (1, 1)], [(0, 1.5), (1.5, 0.5)], [(0, 3)], [(0, 0.5), (0.5, 0.5), (1, 1)]]
    else:
        cells = [[(0, 0.5), (0.5, 0.5)], [(0, 0.25), (0.25, 0.25), (0.5, 0.5)], [(0, 1)], [(0, 0.75), (0.75, 0.25)],
                 [(0, 0.5), (0.5, 0.25), (0.75, 0.25)]]
    notes, pos, deg = [], 0.0, int(r.integers(0, 5))
    while pos < beats * 2 - 0.01:
        cell = cells[int(r.integers(0, len(cells)))]
        span = max(o + d for o, d in cell)
        if pos + span > beats * 2:
            break
        for o, d in cell:
            deg += int(r.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3]))
            deg = max(-2, min(9, deg))
            strong = (pos + o) % 2 == 0
            if strong:
                deg = min((0, 2, 4, 7), key=lambda c: abs(c - deg))
            notes.append((pos + o, d * (0.9 if peaceful else 0.8), deg))
        pos += span
        if peaceful and r.random() < 0.35:
            pos += 1
    return notes


def compose(spec, r):
    bpm, peaceful = spec["bpm"], spec["peaceful"]
    beat = SR * 60.0 / bpm
    bar = beat * 4
    bars = int(math.ceil(62.0 * SR / bar / 8.0)) * 8
    n = int(round(bars * bar))
    tr = Track(n)
    dr = drums(r)
    root, scale, prog = spec["root"], spec["scale"], spec["prog"]
    motifs = [motif(r, peaceful, 4), motif(r, peaceful, 4)]
    form = [0, 0, 1, 0]

    def at(b, beats=0.0):
        return int(round(b * bar + beats * beat))

    for b in range(bars):
        chord = prog[b % len(prog)]
        section = "intro" if b < 4 else ("outro" if b >= bars - 4 else "main")
        tones = [degree_midi(scale, root, chord + k) for k in (0, 2, 4)]
        # pad: one long chord a bar (the peaceful tracks), or a drone (combat)
        if peaceful:
            for m in tones + [degree_midi(scale, root, chord + 6)]:
                tr.add("pad", at(b), voice("pad", m, int(bar * 1.15)), 0.16, pan=0.3 * ((m % 3) - 1))
        else:
            for m in (tones[0] - 12, tones[0] - 5):
                tr.add("pad", at(b), voice("pad", m, int(bar * 1.05)), 0.10)
        # bass
        bm = degree_midi(scale, root, chord, -1 if peaceful else -1)
        if peaceful:
            for beats, length in ((0, 2.5), (2.5, 1.5)):
                tr.add("bass", at(b, beats), voice("bass", bm, int(beat * length)), 0.42)
        else:
            for k in range(8):
                m = bm + (12 if k % 4 == 3 else 0)
                tr.add("bass", at(b, k * 0.5), voice("sawbass", m, int(beat * 0.45)), 0.45)
        # arpeggio or stabs
        if section != "intro" or peaceful:
            if peaceful:
                step, order = ARP_PATTERNS[spec.get("pattern", "updown")]
                pool = tones + [t + 12 for t in tones]
                count = int(round(4 / step))
                level = (0.16 if section != "intro" else 0.10) * (0.75 if step < 0.5 else 1.0)
                for k in range(count):
                    m = pool[order[k % len(order)]] + 12
                    kind = spec["arp"]
                    length = int(beat * (1.5 if kind == "pluck" else 2.5))
                    tr.add("arp", at(b, k * step), voice(kind, m, length), level, pan=-0.5 + (k % 4) * 0.33)
            else:
                for beats in (0.5, 1.5, 2.75, 3.5):
                    for m in (tones[0], tones[0] + 7, tones[0] + 12):
                        tr.add("arp", at(b, beats), voice("stab", m, int(beat * 0.4)), 0.13, pan=0.2)
        # melody: phrases of two bars, in the form A A B A
        if section == "main" and b % 2 == 0:
            mot = motifs[form[(b // 2) % 4]]
            lift = 12 if (b // 8) % 2 == 1 and peaceful else 0
            for onset, length, deg in mot:
                bb = b + int(onset // 4)
                ch = prog[bb % len(prog)]
                m = degree_midi(scale, root, ch + deg, 1) + lift
                lg = 0.30 if spec["lead"] != "bell" else 0.36
                tr.add("lead", at(b, onset), voice(spec["lead"], m, int(beat * length + SR * 0.05)), lg, pan=-0.1)
        # rhythm
        style = spec["beat"]
        for k in range(16):
            pos = k * 0.25
            if style == "soft":
                if k in (0, 8) and section != "intro":
                    tr.add("drums", at(b, pos), dr["kick"], 0.55)
                if k % 2 == 0:
                    tr.add("drums", at(b, pos), dr["shaker"], 0.35 if k % 4 == 2 else 0.2, pan=0.3)
                if k == 12 and section == "main":
                    tr.add("drums", at(b, pos), dr["snare"], 0.15, pan=-0.1)
            elif style == "sparse":
                if k == 0:
                    tr.add("drums", at(b, pos), dr["kick"], 0.45)
                if k % 4 == 2:
                    tr.add("drums", at(b, pos), dr["shaker"], 0.28, pan=-0.3)
                if k == 14 and b % 2:
                    tr.add("drums", at(b, pos), dr["ohat"], 0.12, pan=0.4)
            else:
                kick = k in (0, 8, 10) if style == "drive" else k in (0, 6, 8, 11)
                if kick:
                    tr.add("drums", at(b, pos), dr["kick"], 0.85)
                if k in (4, 12) and section != "intro":
                    tr.add("drums", at(b, pos), dr["snare"], 0.6)
                if style == "drive" and k % 2 == 0:
                    tr.add("drums", at(b, pos), dr["ohat"] if k % 8 == 6 else dr["hat"], 0.35, pan=0.35)
                if style == "drive16":
                    tr.add("drums", at(b, pos), dr["hat"], 0.32 if k % 2 == 0 else 0.18, pan=0.35)
                if k == 15 and b % 4 == 3:
                    tr.add("drums", at(b, pos), dr["snare"], 0.4)
    mix = np.zeros((n, 2))
    for bus, x in tr.buf.items():
        mix += x
    # reverb: circular convolution with decaying noise, so its tail wraps onto the start too
    length = 2.4 if peaceful else 1.1
    ir_n = int(length * SR)
    irs = []
    for ch in range(2):
        ir = noise(r, ir_n) * xm.exp(-t_axis(ir_n) * 6.9 / length)
        ir = band(ir, 200, 6000, 1)
        ir[:int(0.015 * SR)] = 0
        irs.append(ir / np.sqrt(np.sum(ir ** 2)))
    send = tr.buf.get("pad", 0) * 0.6 + tr.buf.get("arp", 0) + tr.buf.get("lead", 0) + tr.buf.get("drums", 0) * 0.3
    wet = np.zeros((n, 2))
    for ch in range(2):
        spec_x = np.fft.rfft(send[:, ch])
        wet[:, ch] = np.fft.irfft(spec_x * np.fft.rfft(irs[ch], n), n)
    mix += wet * (0.45 if peaceful else 0.22)
    return mix


def encode_at(path, x, target, bitrate):
    """Encodes, then corrects the gain by the loudness of the decoded file, so what a player
    hears (after the encoder's filtering and padding) is at the target."""
    for _ in range(3):
        encode(path, x, bitrate)
        y, rate = loudness.decode(path)
        error = target - loudness.integrated(y, rate)
        if abs(error) < 0.05:
            break
        x = knee(x * xm.power(10.0, error / 20))


def music_job(path, name):
    r = rng(name)
    x = compose(TRACKS[name], r)
    encode_at(path, normalise(x, MUSIC_LUFS), MUSIC_LUFS, 112)


music_job.cost = 20


# ---------------------------------------------------------------- effects

def fx_click(r):
    """UI click: two quick rising blips over a tiny tick."""
    n = int(0.16 * SR)
    out = np.zeros(n)
    for start, f0, f1 in ((0.0, 900, 1400), (0.05, 1300, 2000)):
        k = int(start * SR)
        m = int(0.07 * SR)
        tt = t_axis(m)
        f = f0 + (f1 - f0) * tt / tt[-1]
        out[k:k + m] += harmonics(sweep_phase(f), [1, 0.2, 0.1]) * xm.exp(-tt * 45) * np.clip(tt / 0.002, 0, 1)
    out[:120] += noise(r, 120) * 0.3 * np.linspace(1, 0, 120)
    return out * env(n, 0.0005, 0.03)


def fx_alert(r):
    """Successful sign-in: a rising three-note chime over a soft drone."""
    n = int(1.6 * SR)
    t = t_axis(n)
    out = xm.sin(2 * np.pi * 220 * t) * 0.15 * env(n, 0.3, 0.8) + xm.sin(2 * np.pi * 330 * t) * 0.08 * env(n, 0.4, 0.8)
    for i, m in enumerate((69, 73, 76, 81)):
        k = int(i * 0.13 * SR)
        out[k:] += voice("bell", m, n - k) * (0.6 if i < 3 else 0.45)
    return out


def fx_ricochet(r):
    """Torpedo launch: a whoosh and a bright zap that bends up and rings off."""
    n = int(0.7 * SR)
    t = t_axis(n)
    f = 380 + 2400 * (1 - xm.exp(-t * 9)) + 120 * xm.sin(2 * np.pi * 23 * t)
    zap = harmonics(sweep_phase(f), [1, 0.5, 0.25, 0.12]) * xm.exp(-t * 6.5) * np.clip(t / 0.003, 0, 1)
    whoosh = band(noise(r, n), 500, 4000) * xm.exp(-t * 10) * 0.5
    ring = xm.sin(2 * np.pi * 3150 * t) * xm.exp(-((t - 0.12) * 12) ** 2) * 0.25
    return (zap * 0.6 + whoosh + ring) * env(n, 0.001, 0.1)


def fx_laser(r):
    """Phaser: a sharp FM zap falling in pitch."""
    n = int(0.38 * SR)
    t = t_axis(n)
    f = 220 + 1900 * xm.exp(-t * 14)
    mod = xm.sin(sweep_phase(f * 2.01)) * 2.5 * xm.exp(-t * 6)
    zap = xm.sin(sweep_phase(f) + mod) * xm.exp(-t * 7) * np.clip(t / 0.002, 0, 1)
    buzz = harmonics(sweep_phase(f * 0.5), [4 / (math.pi * k) if k % 2 else 0 for k in range(1, 10)]) * 0.12 * xm.exp(-t * 12)
    return (zap + buzz) * env(n, 0.001, 0.08)


def boom(r, n, low, decay, crackle):
    t = t_axis(n)
    thump = xm.sin(sweep_phase(low + 70 * xm.exp(-t * 10))) * xm.exp(-t * decay * 1.2)
    rumble = band(noise(r, n), 30, 220) * xm.exp(-t * decay) * 1.6
    mid = band(noise(r, n), 200, 2500) * xm.exp(-t * decay * 2.2) * 0.7
    hiss = band(noise(r, n), 2500, 9000) * xm.exp(-t * decay * 5) * 0.35
    cr = np.zeros(n)
    pos = r.integers(0, int(n * 0.6), crackle)
    for p in pos:
        m = int(0.01 * SR)
        if p + m < n:
            cr[p:p + m] += noise(r, m) * xm.exp(-t_axis(m) * 400) * r.random() * xm.exp(-p / SR * decay)
    return (thump + rumble + mid + hiss + cr * 0.8) * np.clip(t / 0.002, 0, 1) * env(n, 0.001, 0.2)


def fx_explosion(r):
    """Torpedo burst: a short, punchy boom."""
    return boom(r, int(1.2 * SR), 55, 4.0, 12)


def fx_ship_explosion(r):
    """Ship destroyed: a long, deep blast with crackling debris."""
    n = int(2.8 * SR)
    x = boom(r, n, 38, 1.6, 60)
    second = np.zeros(n)
    k = int(0.35 * SR)
    second[k:] = boom(r, n - k, 48, 2.5, 20) * 0.6
    return x + second


def shimmer(r, n, f_of_t, amp_env):
    t = t_axis(n)
    out = np.zeros(n)
    for det, a in ((1.0, 1.0), (1.5, 0.5), (2.0, 0.35), (1.003, 0.7)):
        out += a * xm.sin(sweep_phase(f_of_t * det))
    trem = 0.75 + 0.25 * xm.sin(2 * np.pi * 14 * t)
    return out * amp_env * trem


def fx_shield_up(r):
    n = int(0.9 * SR)
    t = t_axis(n)
    f = 180 * (1 + 3.5 * xm.power(t / t[-1], 0.7))
    hum = band(noise(r, n), 300, 3000) * 0.15 * env(n, 0.3, 0.4)
    return shimmer(r, n, f, env(n, 0.08, 0.35)) * 0.5 + hum


def fx_shield_down(r):
    n = int(0.9 * SR)
    t = t_axis(n)
    f = 800 * xm.exp(-t * 2.4) + 90
    crackle = band(noise(r, n), 1500, 8000) * xm.power(np.abs(xm.sin(2 * np.pi * 31 * t)), 8) * xm.exp(-t * 3) * 0.5
    return shimmer(r, n, f, env(n, 0.01, 0.5)) * 0.5 + crackle


def phaser_sweep(r, n, f_lo, f_hi, rising):
    """Noise through a band that sweeps, with a tone gliding along it."""
    out = np.zeros(n)
    t = t_axis(n)
    seg = int(0.05 * SR)
    x = noise(r, n + seg)
    steps = n // seg + 1
    for i in range(steps):
        frac = i / max(steps - 1, 1)
        if not rising:
            frac = 1 - frac
        fc = f_lo * xm.power(f_hi / f_lo, frac)
        piece = band(x[i * seg:i * seg + 2 * seg], fc * 0.7, fc * 1.4)
        w = np.hanning(len(piece))
        end = min(n, i * seg + len(piece))
        out[i * seg:end] += (piece * w)[:end - i * seg]
    frac = t / t[-1]
    ff = f_lo * xm.power(f_hi / f_lo, frac if rising else 1 - frac)
    tone = xm.sin(sweep_phase(ff * 0.5)) * 0.3
    return out + tone


def fx_cloak_on(r):
    n = int(1.1 * SR)
    return phaser_sweep(r, n, 250, 5000, rising=False) * env(n, 0.05, 0.6, curve=2)


def fx_cloak_off(r):
    n = int(1.1 * SR)
    return phaser_sweep(r, n, 250, 5000, rising=True) * env(n, 0.5, 0.12)


def fx_engine(r):
    """Engine loop: 2 s whose every part is periodic in its length, so it repeats seamlessly."""
    n = 2 * SR
    t = t_axis(n)
    base = 1 / 2.0  # every frequency is a whole multiple of the loop rate
    out = np.zeros(n)
    for hz, a in ((55, 1.0), (110, 0.5), (165, 0.3), (220, 0.12), (57, 0.6)):
        f = round(hz / base) * base
        out += a * xm.sin(2 * np.pi * f * t + r.random() * 6.28)
    throb = 0.8 + 0.2 * xm.sin(2 * np.pi * 6.0 * t)
    spec = np.fft.rfft(noise(r, n))
    fr = np.fft.rfftfreq(n, 1 / SR)
    rumble = np.fft.irfft(spec / (1 + (fr / 300) ** 2) * (fr > 25), n)
    hiss = np.fft.irfft(spec * xm.exp(-((fr - 2500) / 1200) ** 2), n)
    rumble /= np.std(rumble)
    hiss /= np.std(hiss)
    return out * throb * 0.5 + rumble * 0.35 + hiss * 0.05


EFFECTS = {
    "audio/DroneAlert2.mp3": fx_alert,
    "audio/UI_Quirky21.mp3": fx_click,
    "audio/Laser-Ricochet3.mp3": fx_ricochet,
    "audio/Laser-Shot-3.mp3": fx_laser,
    "audio/Explosion2.mp3": fx_explosion,
    "audio/Shield_up.mp3": fx_shield_up,
    "audio/Shield_down.mp3": fx_shield_down,
    "audio/Ship_engine.mp3": fx_engine,
    "audio/Space_ship_explosion.mp3": fx_ship_explosion,
    "audio/Space_ship_cloak_on.mp3": fx_cloak_on,
    "audio/Space_ship_cloak_off.mp3": fx_cloak_off,
}


def effect_job(path, name):
    x = EFFECTS[name](rng(name))
    if name.endswith("Ship_engine.mp3"):
        # a loop: normalise by gain only, so its ends stay continuous
        x = x * xm.power(10.0, (EFFECT_LUFS - loudness.integrated(x, SR)) / 20)
        x *= min(1.0, PEAK / np.max(np.abs(x)))
    else:
        x = normalise(x, EFFECT_LUFS)
    encode_at(path, x, EFFECT_LUFS, 96)


def jobs():
    out = [(name, (music_job, name)) for name in TRACKS]
    out += [(name, (effect_job, name)) for name in EFFECTS]
    return out
