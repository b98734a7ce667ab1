// Anchor of the packets library; its code lives in src/.
