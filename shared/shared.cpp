// Anchor of the shared library; its code lives in src/.
