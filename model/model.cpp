// Anchor of the model library; its code lives in src/.
