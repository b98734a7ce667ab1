// Anchor of the engine library; its code lives in the module folders.
