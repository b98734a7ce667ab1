// Anchor of the engine_core library; its code lives in ecs/, app/, time/ and log/.
