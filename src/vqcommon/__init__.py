"""Our own layer of the filter, polynomial, spectral and state-space helpers."""
