// Owns a precompiled header that the other targets reuse.
