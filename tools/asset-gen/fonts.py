"""Fonts copied from Debian packages, each with its licence beside it."""
import shutil

ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"
FERRITE = "/usr/share/fonts/opentype/ferrite-core/FerriteCoreDX-Medium.otf"

FILES = {
    # the display font slot holds Ferrite Core DX Medium (SIL OFL 1.1) under the slot's file name
    "fonts/Orbitron-VariableFont_wght.ttf": FERRITE,
    "fonts/Roboto-Light.ttf": ROBOTO + "Roboto-Light.ttf",
    "fonts/Roboto-Medium.ttf": ROBOTO + "Roboto-Medium.ttf",
}
LICENCES = {
    "fonts/Orbitron-VariableFont_wght.LICENSE.txt": "/usr/share/doc/fonts-ferrite-core/copyright",
    "fonts/Roboto.LICENSE.txt": "/usr/share/common-licenses/Apache-2.0",
}

NOTE = """Fonts of this folder, all taken unchanged from Debian 12 packages:

Orbitron-VariableFont_wght.ttf  Ferrite Core DX Medium (FerriteCoreDX-Medium.otf, an OpenType/CFF font)
                                from the package fonts-ferrite-core, (c) 2019 Froyo Tam,
                                SIL Open Font License 1.1: see Orbitron-VariableFont_wght.LICENSE.txt.
                                It fills the display-font slot under that slot's file name.
Roboto-Light.ttf, Roboto-Medium.ttf
                                Roboto from the package fonts-roboto-unhinted, (c) 2015 Google Inc.,
                                Apache License 2.0: see Roboto.LICENSE.txt.
"""


def copy(path, src):
    shutil.copyfile(src, path)


def note(path):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(NOTE)


def jobs():
    out = [(rel, (copy, src)) for rel, src in FILES.items()]
    out += [(rel, (copy, src)) for rel, src in LICENCES.items()]
    out.append(("fonts/README.txt", (note,)))
    return out
