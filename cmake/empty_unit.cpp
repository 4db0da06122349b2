// Intentionally empty: gives every library at least one translation unit.
