// Anchor of the client library; its code lives in src/.
